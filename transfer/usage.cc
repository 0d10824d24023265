/*
 * Defines the usage line and the version text, taken from VOSTREL_VERSION.
 */
#include "transfer/usage.h"

namespace vostrel {

const char kUsageLine[] = "usage: vostrel [--log FILE] [--dry-run] [--check-crc] [--wait SECONDS] FROMDIR TODIR";

const char kVersion[] = VOSTREL_VERSION;

}  // namespace vostrel
