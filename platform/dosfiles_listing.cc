// DosFiles: LISTFILES, the listing of tickets that a command interpreter's
// "DIR /b" would write, made here without one.
#include <dirent.h>  // DT_REG, DT_UNKNOWN
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "platform/dos_names.h"
#include "platform/dosfiles.h"
#include "platform/dosfiles_impl.h"
#include "platform/errors.h"

namespace vostrel {

namespace {

struct Listed {
  int64_t sec;
  int64_t nsec;
  std::string name;
  bool operator<(const Listed& other) const {
    return std::tie(sec, nsec, name) < std::tie(other.sec, other.nsec, other.name);
  }
};

// Hidden names, names that the listing cannot carry on a line of their own,
// and names that no path can reach again: a backslash separates, a wildcard
// cannot be opened, and trailing blanks are dropped on the way back in. One
// such file must not stop the run for every ticket after it.
bool Listable(const std::string& name) {
  return name.front() != '.' && name.back() != ' ' &&
         name.find_first_of("\r\n\x1a\\*?") == std::string::npos;
}

}  // namespace

void DosFiles::LISTFILES(const std::string& directory, const std::string& pattern,
                         const std::string& listing) {
  Impl& impl = *impl_;
  std::string operation = "cannot list " + directory;
  DosPath where = impl.paths.Split(directory, operation);
  if (!where.last.empty()) where.dirs.push_back(where.last);  // the whole path is a directory
  where.last.clear();
  HostDir dir = impl.paths.Dir(where, operation);
  std::string dir_path = dir.path.empty() ? "." : dir.path;

  std::vector<HostDirEntry> entries;
  int result = impl.cache.List(dir, &entries);  // fresh, and renews the lookups' view
  if (result == -ENOENT) Fail(Err::PathNotFound, "cannot list " + dir_path, std::strerror(ENOENT));
  if (result < 0) FailErrno(-result, "cannot list " + dir_path);

  std::string wanted(DropTrailingBlanks(pattern));
  std::vector<Listed> names;
  for (const HostDirEntry& entry : entries) {
    if (!Listable(entry.name) || !MatchesDosPattern(wanted, entry.name)) continue;
    if (entry.type != DT_UNKNOWN && entry.type != DT_REG) continue;
    HostStat st;
    std::string path = JoinHostPath(dir.path, entry.name);
    result = impl.host.Lstat(path, &st);
    if (result == -ENOENT) continue;  // gone since the listing
    if (result < 0) FailErrno(-result, "cannot list " + path);
    if (S_ISREG(st.mode)) names.push_back({st.mtime_sec, st.mtime_nsec, entry.name});
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const Listed& listed : names) text += listed.name + "\r\n";

  // Written beside its final name and renamed onto it, so an old listing, or
  // a link of that name, is replaced and never written through.
  std::string write_operation = "cannot write the listing " + listing;
  DosPath out_parts = impl.paths.Split(listing, write_operation);
  HostDir out_dir = impl.paths.Dir(out_parts, write_operation);
  FoundPath target = impl.ReplaceTarget(out_dir, out_parts.last, write_operation);
  OpenFile temp;
  temp.mode = OpenFile::Mode::Temp;
  temp.dir = out_dir;
  temp.fd = impl.CreateHidden(out_dir, 0666, &temp.name, write_operation);
  temp.host_path = JoinHostPath(out_dir.path, temp.name);
  try {
    int error_number = WriteFully(impl.host, temp.fd, text.data(), text.size());
    if (error_number != 0) FailWrite(error_number, temp.host_path);
    result = impl.host.Close(temp.fd);
    temp.fd = -1;
    if (result < 0) FailErrno(-result, "cannot write " + temp.host_path);
    impl.RenameOnto(out_dir, temp.name, target);
  } catch (...) {
    impl.Discard(temp);
    throw;
  }
}

}  // namespace vostrel
