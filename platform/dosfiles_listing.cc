// DosFiles: LISTFILES, the listing of tickets that a command interpreter's
// "DIR /b" would write, made here without one.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "platform/cp437_text.h"
#include "platform/dos_names.h"
#include "platform/dosfiles.h"
#include "platform/dosfiles_impl.h"
#include "platform/errors.h"
#include "platform/host_names.h"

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

// The directory listed, its entries, and the lines of the listing.
struct DosFiles::Listing {
  HostDir dir;
  std::vector<HostDirEntry> entries;
  std::vector<std::string> lines;
};

std::vector<std::string> DosFiles::LISTNAMES(const std::string& directory, const std::string& pattern) {
  return ListMatching(directory, pattern).lines;
}

DosFiles::Listing DosFiles::ListMatching(const std::string& directory, const std::string& pattern) {
  Impl& impl = *impl_;
  impl.unlisted.clear();
  impl.host_altered.clear();
  impl.aside_warnings.clear();
  std::string operation = "cannot list " + directory;
  DosPath where = impl.paths.Split(directory, operation);
  if (!where.last.empty()) where.dirs.push_back(where.last);  // the whole path is a directory
  where.last.clear();
  Listing listed_here{impl.paths.Dir(where, operation), {}, {}};
  const HostDir& dir = listed_here.dir;
  std::string dir_path = dir.path.empty() ? "." : dir.path;

  std::vector<HostDirEntry>& entries = listed_here.entries;
  int result = impl.cache.List(dir, &entries);  // fresh, and renews the lookups' view
  if (result == -kNoEntry) Fail(Err::PathNotFound, "cannot list " + dir_path, HostErrorText(kNoEntry));
  if (result < 0) FailHost(-result, "cannot list " + dir_path);

  std::string wanted(DropTrailingBlanks(pattern));
  std::vector<Listed> names;
  for (const HostDirEntry& entry : entries) {
    if (!Listable(entry.name) || !MatchesDosPattern(wanted, entry.name)) continue;
    if (entry.kind != FileKind::Unknown && entry.kind != FileKind::Regular) continue;
    if (HostAltersName(impl.host.Traits(), entry.name)) {  // no path reaches it again
      impl.host_altered.push_back(entry.name);
      continue;
    }
    HostStat st;
    result = impl.host.LstatAt(dir.At(entry.name), &st);
    if (result == -kNoEntry) continue;  // gone since the listing
    if (result < 0) FailHost(-result, "cannot list " + JoinHostPath(dir.path, entry.name));
    if (st.kind == FileKind::Regular) names.push_back({st.mtime_sec, st.mtime_nsec, entry.name});
  }
  std::sort(names.begin(), names.end());
  // Where names are Unicode the listing carries them in CP437, as a DOS
  // command interpreter wrote it; a name with a character CP437 lacks could
  // not be read back as itself, so it is left out, and said.
  const bool cp437 = impl.host.Traits().unicode_names;
  std::vector<std::string>& lines = listed_here.lines;
  lines.reserve(names.size());
  std::string bytes;
  for (Listed& listed : names) {
    if (!cp437) {
      lines.push_back(std::move(listed.name));
    } else if (Utf8ToCp437(listed.name, &bytes)) {
      lines.push_back(bytes);
    } else {
      impl.unlisted.push_back(listed.name);
    }
  }
  return listed_here;
}

void DosFiles::LISTFILES(const std::string& directory, const std::string& pattern,
                         const std::string& listing) {
  Impl& impl = *impl_;
  Listing listed_here = ListMatching(directory, pattern);
  const HostDir& dir = listed_here.dir;
  const std::vector<HostDirEntry>& entries = listed_here.entries;
  std::string text;
  for (const std::string& line : listed_here.lines) text += line + "\r\n";
  int result;

  // Written beside its final name and renamed onto it, so an old listing, or
  // a link of that name, is replaced and never written through. The name is
  // the one given, exactly: a file that merely equals it ignoring case is
  // someone else's and is left alone.
  std::string where_text = "the current directory";
  DosPath out_parts = impl.paths.Split(listing, "cannot write the listing " + listing);
  HostDir out_dir = impl.paths.Dir(out_parts, "cannot write the listing " + listing);
  std::string out_path = out_dir.path;
  if (!IsAbsoluteHostPath(out_path)) {
    std::string cwd;
    if (impl.host.CurrentDir(&cwd) == 0) out_path = out_path.empty() ? cwd : JoinHostPath(cwd, out_path);
  }
  if (!out_path.empty()) where_text = out_path;
  std::string write_operation = "cannot write the listing " + out_parts.last + " in " + where_text;
  if (out_parts.last.empty()) Fail(Err::BadFileName, write_operation + " (no file name)");
  FoundPath target{out_dir, out_parts.last, false, {}};
  // A run stopped in the middle of the listing's removal left it set aside:
  // it goes back (or, another's, beside), and is then replaced as any is.
  // The directory just listed is not listed again.
  std::vector<HostDirEntry> beside;
  result = out_dir.id == dir.id ? 0 : impl.cache.List(out_dir, &beside);
  if (result == 0) {
    impl.PutBackSetAside(out_dir, out_dir.id == dir.id ? entries : beside, &impl.aside_warnings, out_parts.last);
  } else {
    impl.aside_warnings.push_back((out_dir.path.empty() ? "." : out_dir.path) +
                                  ": could not be listed to look for a listing set aside by a stopped run (" +
                                  HostErrorText(-result) + ")");
  }
  OpenFile temp;
  temp.mode = OpenFile::Mode::Temp;
  temp.dir = out_dir;
  try {
    temp.fd = impl.CreateHidden(out_dir, 0666, &temp.name, write_operation);
    temp.host_path = JoinHostPath(out_dir.path, temp.name);
    result = impl.host.Fstat(temp.fd, &impl.listing_id);
    if (result < 0) FailHost(-result, "cannot write " + temp.host_path);
    int error_number = WriteFully(impl.host, temp.fd, text.data(), text.size());
    if (error_number != 0) FailWrite(error_number, temp.host_path);
    result = impl.host.Close(temp.fd);
    temp.fd = -1;
    if (result < 0) FailHost(-result, "cannot write " + temp.host_path);
    impl.RenameOnto(out_dir, temp.name, target, /*replace=*/true);
    impl.listing_dir = out_dir;
    impl.listing_name = target.name;
  } catch (const RunError& error) {
    if (!temp.host_path.empty()) impl.Discard(temp);
    // Said as what it is for and where, with the host's reason.
    Fail(error.code(), write_operation, error.reason());
  } catch (...) {
    if (!temp.host_path.empty()) impl.Discard(temp);
    throw;
  }
}

std::vector<std::string> DosFiles::UNLISTED() { return std::exchange(impl_->unlisted, {}); }

std::vector<std::string> DosFiles::HOSTALTERED() { return std::exchange(impl_->host_altered, {}); }

std::vector<std::string> DosFiles::ASIDEKEPT() { return std::exchange(impl_->aside_warnings, {}); }

bool DosFiles::REMOVELISTING() {
  Impl& impl = *impl_;
  if (impl.listing_name.empty()) return false;
  std::string name = std::exchange(impl.listing_name, std::string());
  // Another file that took the name since is not this run's to delete.
  const int result = impl.RemoveIfSame(impl.listing_dir, name, impl.listing_id.id);
  if (result == -kNoEntry || result > 0) return false;
  if (result < 0) FailHost(-result, "cannot delete the listing " + JoinHostPath(impl.listing_dir.path, name));
  return true;
}

}  // namespace vostrel
