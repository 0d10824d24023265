#pragma once

// Removing a name only while it is a given file, where the host has no call
// for that: the name is renamed aside first, and what was moved is looked at.

#include <string>

#include "platform/host/host.h"

namespace vostrel {

// Host::UnlinkIfSameAt's way by a name set aside, made with `host`'s calls
// relative to `at.dir` (by path where that is -1). The name goes to an
// AsideName drawn from `id` (AsideText) with a no-replace rename, so that
// the next run knows it for its own and nothing can take it between
// the look and the removal: the file set aside is removed when it is `id`,
// and anything else renamed back under its name, or, where that was taken
// meanwhile, kept beside it under its RecoveredName (OtherFileKeptBeside).
// A failure after the name went aside puts it back too where it can; where
// it cannot, the hidden name stays for the next run (PutBackSetAside).
int UnlinkSetAside(Host& host, const NameAt& at, const FileId& id, NameWas* found);

// Gives the file at `aside` a visible name beside `name` that says it was
// recovered (RecoveredName), never replacing one; the name given goes to
// `kept_as`. 0, or minus a HostError.
int KeepRecovered(Host& host, const NameAt& aside, const std::string& name, std::string* kept_as);

}  // namespace vostrel
