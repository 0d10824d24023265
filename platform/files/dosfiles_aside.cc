// DosFiles: the names a stopped run left set aside in the middle of a
// removal (Host::UnlinkIfSameAt), put back or removed by the next run.

#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/hidden_names.h"
#include "platform/files/set_aside.h"

namespace vostrel {

bool DosFiles::Impl::PutBackSetAside(const HostDir& dir, const std::vector<HostDirEntry>& entries,
                                     std::vector<std::string>* warnings, std::string_view only) {
  bool put_back = false;
  for (const HostDirEntry& entry : entries) {
    const std::optional<std::string> name = NameSetAside(entry.name);
    if (!name || (!only.empty() && *name != only)) continue;
    const std::string aside_path = JoinHostPath(dir.path, entry.name);
    const std::string operation = "cannot put back " + aside_path + " as " + *name;
    HostStat st;
    int result = host.LstatAt(dir.At(entry.name), &st);
    if (result == -kNoEntry) continue;
    if (result < 0) FailHost(-result, operation);
    // Only a name this program made for the very file that stands there:
    // anything else (a file a remote system sent under such a name) is no
    // business of the program's, and stays as it is.
    if (!IsAsideOf(entry.name, st.id)) continue;
    // A file with a name elsewhere too was the one being removed (an old
    // name of a file that stands in its new place): only this name goes.
    if (st.kind == FileKind::Regular && st.links > 1) {
      result = host.UnlinkAt(dir.At(entry.name));
      if (result < 0 && result != -kNoEntry) FailHost(-result, "cannot remove " + aside_path);
      cache.Removed(dir, entry.name);
      continue;
    }
    // Its only name: a file that is no longer where it was looked for (the
    // copy of a source stands in its new place, and the next look finds
    // the move done but for the source's removal), or another's.
    result = host.RenameNoReplaceAt(dir.At(entry.name), dir.At(*name));
    if (result == 0) {
      cache.Removed(dir, entry.name);
      cache.Added(dir, *name);
      put_back = true;
      continue;
    }
    if (result != -kExists) FailHost(-result, operation);
    std::string kept_as;
    result = KeepRecovered(host, dir.At(entry.name), *name, &kept_as);
    if (result == -kExists) {
      // Every name it could be kept under is taken: it stays set aside, which
      // loses nothing and stops no run.
      warnings->push_back(aside_path + ": set aside by a run that was stopped, and " + JoinHostPath(dir.path, *name) +
                          " and the names to keep it under beside it are taken, so it stays as it is");
      continue;
    }
    if (result < 0) FailHost(-result, operation);
    cache.Forget(dir);
    warnings->push_back(aside_path + ": set aside by a run that was stopped, and " + JoinHostPath(dir.path, *name) +
                        " is taken, so it is kept as " + JoinHostPath(dir.path, kept_as));
  }
  return put_back;
}

}  // namespace vostrel
