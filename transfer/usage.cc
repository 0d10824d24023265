#include "transfer/usage.h"

namespace vostrel {

const char kUsageLine[] = "usage: vostrel FROMDIR TODIR";

const char kVersion[] = VOSTREL_VERSION;

}  // namespace vostrel
