#include "platform/files/set_aside.h"

#include "platform/files/hidden_names.h"

namespace vostrel {

namespace {

// For a name too long to carry inside an aside name: looked at, then
// removed by name.
int UnlinkAfterLook(Host& host, const NameAt& at, const FileId& id, NameWas* found) {
  HostStat st;
  if (int result = host.LstatAt(at, &st); result < 0) return result;
  *found = st.id == id ? NameWas::Removed : NameWas::OtherFile;
  return st.id == id ? host.UnlinkAt(at) : 0;
}

// A host that finds names without regard to case may have been asked for the
// name in another spelling than the one stored: the stored one is what goes
// aside and comes back, so a name put back is spelled as it was.
std::string StoredName(Host& host, const NameAt& at) {
  std::string stored;
  if (!host.Traits().folds_case || host.StoredSpelling(at.Path(), &stored) != 0) return at.name;
  return stored;
}

}  // namespace

int KeepRecovered(Host& host, const NameAt& aside, const std::string& name, std::string* kept_as) {
  int result = -kExists;
  for (int attempt = 1; attempt <= 100 && result == -kExists; ++attempt) {
    *kept_as = RecoveredName(name, attempt);
    result = host.RenameNoReplaceAt(aside, NameAt{aside.dir, aside.dir_path, *kept_as});
  }
  return result;
}

int UnlinkSetAside(Host& host, const NameAt& asked, const FileId& id, NameWas* found) {
  const std::string stored = StoredName(host, asked);
  const NameAt at{asked.dir, asked.dir_path, stored};
  std::string aside_name;
  int result = -kExists;
  for (int attempt = 0; attempt < kAsideAttempts && result == -kExists; ++attempt) {
    aside_name = AsideName(at.name, AsideText(id, attempt));
    result = host.RenameNoReplaceAt(at, NameAt{at.dir, at.dir_path, aside_name});
  }
  if (result == -kNameTooLong) return UnlinkAfterLook(host, at, id, found);
  if (result < 0) return result;  // -kNoEntry: the name is gone

  // Nobody else knows the aside name: what stands there stays what was moved.
  const NameAt aside{at.dir, at.dir_path, aside_name};
  HostStat st;
  result = host.LstatAt(aside, &st);
  if (result == 0 && st.id == id) {
    result = host.UnlinkAt(aside);
    if (result == 0) {
      *found = NameWas::Removed;
      return 0;
    }
  }
  // Another file (or this one, where the look or the removal failed) goes
  // back under its name.
  int back = host.RenameNoReplaceAt(aside, at);
  NameWas kept = NameWas::OtherFile;
  if (back == -kExists) {
    std::string kept_as;
    back = KeepRecovered(host, aside, at.name, &kept_as);
    kept = NameWas::OtherFileKeptBeside;
  }
  if (result < 0) return result;
  if (back < 0) return back;
  *found = kept;
  return 0;
}

}  // namespace vostrel
