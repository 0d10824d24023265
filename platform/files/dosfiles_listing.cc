// DosFiles: ListFiles, the listing of tickets that a command interpreter's
// "DIR /b" would write, made here without one.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "platform/screen/cp437_text.h"
#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/host_names.h"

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

std::vector<std::string> DosFiles::ListNames(const std::string& directory, const std::string& pattern) {
  return ListMatching(directory, pattern).lines;
}

DosFiles::Listing DosFiles::ListMatching(const std::string& directory, const std::string& pattern) {
  Impl& impl = *impl_;
  impl.unlisted.clear();
  impl.host_altered.clear();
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

std::string DosFiles::Impl::WhereListed(const HostDir& dir) {
  std::string where_text = "the current directory";
  std::string out_path = dir.path;
  if (!IsAbsoluteHostPath(out_path)) {
    std::string cwd;
    if (host.CurrentDir(&cwd) == 0) out_path = out_path.empty() ? cwd : JoinHostPath(cwd, out_path);
  }
  if (!out_path.empty()) where_text = out_path;
  return where_text;
}

void DosFiles::Impl::WriteHiddenListing(OpenFile& temp, const std::string& text) {
  temp.host_path = JoinHostPath(temp.dir.path, temp.name);
  int result = host.Fstat(temp.fd, &listing_id);
  if (result < 0) FailHost(-result, "cannot write " + temp.host_path);
  int error_number = WriteFully(host, temp.fd, text.data(), text.size());
  if (error_number != 0) FailWrite(error_number, temp.host_path);
  result = host.Close(temp.fd);
  temp.fd = -1;
  if (result < 0) FailHost(-result, "cannot write " + temp.host_path);
  // Opened again for reading, checked to be the file written.
  temp.fd = host.OpenAt(temp.dir.At(temp.name), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (temp.fd < 0) FailHost(-temp.fd, "cannot read " + temp.host_path);
  HostStat reopened;
  result = host.Fstat(temp.fd, &reopened);
  if (result < 0) FailHost(-result, "cannot read " + temp.host_path);
  if (reopened.id != listing_id.id) FailHost(kExists, "cannot read " + temp.host_path);
  listing_id = reopened;
}

void DosFiles::ListFiles(const std::string& directory, const std::string& pattern,
                         const std::string& listing, bool keep_hidden) {
  Impl& impl = *impl_;
  impl.DropListing();
  Listing listed_here = ListMatching(directory, pattern);
  std::string text;
  for (const std::string& line : listed_here.lines) text += line + "\r\n";

  // Written beside its final name and renamed onto it, so an old listing, or
  // a link of that name, is replaced and never written through. The name is
  // the one given, exactly: a file that merely equals it ignoring case is
  // someone else's and is left alone.
  DosPath out_parts = impl.paths.Split(listing, "cannot write the listing " + listing);
  HostDir out_dir = impl.paths.Dir(out_parts, "cannot write the listing " + listing);
  std::string write_operation = "cannot write the listing " + out_parts.last + " in " + impl.WhereListed(out_dir);
  if (out_parts.last.empty()) Fail(Err::BadFileName, write_operation + " (no file name)");
  // The run reads its listing from where it wrote it, under a hidden name
  // of its own that no other process knows, and only then gives it its
  // name (NameListing): another run that gives the name to its own listing
  // meanwhile (runs from one current directory) never hands this one its
  // names, and nothing holds the name open for a host that could then not
  // replace it.
  OpenFile temp;
  temp.mode = OpenFile::Mode::Temp;
  temp.dir = out_dir;
  try {
    temp.fd = impl.CreateHidden(out_dir, 0666, &temp.name, write_operation);
    impl.WriteHiddenListing(temp, text);
  } catch (const RunError& error) {
    if (!temp.host_path.empty()) impl.Discard(temp);
    // Said as what it is for and where, with the host's reason.
    Fail(error.code(), write_operation, error.reason());
  } catch (...) {
    if (!temp.host_path.empty()) impl.Discard(temp);
    throw;
  }
  impl.listing_dir = out_dir;
  impl.listing_temp = temp.name;
  impl.listing_target = keep_hidden ? std::string() : out_parts.last;
  impl.listing_hidden = keep_hidden;
  impl.listing_operation = write_operation;
  impl.listing_fd = std::exchange(temp.fd, -1);
}

void DosFiles::OpenListing(int n) {
  Impl& impl = *impl_;
  impl.files.CheckFree(n);
  if (impl.listing_fd < 0) Fail(Err::FileNotFound, "cannot open the listing (none was written)");
  OpenFile file;
  file.fd = std::exchange(impl.listing_fd, -1);
  file.mode = OpenFile::Mode::Lines;
  file.host_path = JoinHostPath(impl.listing_dir.path, impl.listing_temp);
  file.dir = impl.listing_dir;
  file.name = impl.listing_temp;
  file.id = impl.listing_id.id;
  file.opened = SeenFrom(impl.listing_id);
  file.lines = std::make_unique<LineReader>(impl.host, file.fd, kMaxLineBytes, impl.listing_id.size);
  file.cp437_lines = impl.host.Traits().unicode_names;
  file.listing = true;
  impl.files.Put(n, std::move(file));
}

void DosFiles::Impl::NameListing() {
  if (listing_temp.empty()) return;
  const std::string temp = std::exchange(listing_temp, std::string());
  if (listing_target.empty()) {
    // Kept hidden: gone once read. A hidden name of the run's own making,
    // which no other process knows.
    host.UnlinkAt(listing_dir.At(temp));
    cache.Removed(listing_dir, temp);
    return;
  }
  // Renamed onto its name, so an old listing, or a link of that name, is
  // replaced and never written through.
  try {
    RenameOnto(listing_dir, temp, FoundPath{listing_dir, listing_target, false, {}}, /*replace=*/true);
  } catch (const RunError& error) {
    host.UnlinkAt(listing_dir.At(temp));
    cache.Removed(listing_dir, temp);
    Fail(error.code(), listing_operation, error.reason());
  }
  listing_name = listing_target;
  // As it stands now: a file system may stamp a file anew when it renames it
  // (FAT through FUSE).
  HostStat named;
  if (host.LstatAt(listing_dir.At(listing_name), &named) == 0 && named.id == listing_id.id) listing_id = named;
}

void DosFiles::Impl::DropListing() {
  if (listing_fd >= 0) host.Close(listing_fd);
  listing_fd = -1;
  // What a failed or stopped run had listed is left under its name, as any
  // listing after a failure.
  try {
    NameListing();
  } catch (const RunError&) {
    // On the failure path: the first error stays the one reported.
  }
  listing_name.clear();
}

std::vector<std::string> DosFiles::TakeUnlisted() { return std::exchange(impl_->unlisted, {}); }

std::vector<std::string> DosFiles::TakeHostAltered() { return std::exchange(impl_->host_altered, {}); }

bool DosFiles::RemoveListing() {
  Impl& impl = *impl_;
  if (std::exchange(impl.listing_hidden, false)) {
    impl.DropListing();  // gone once read
    return true;
  }
  if (impl.listing_name.empty()) return false;
  std::string name = std::exchange(impl.listing_name, std::string());
  const std::string path = JoinHostPath(impl.listing_dir.path, name);
  // Another file that took the name since is not this run's to delete. The
  // name is the program's own in a directory that is neither FROMDIR nor
  // TODIR (every run replaces what stands there), so it is looked at right
  // before and removed by name, never set aside: should another run give it
  // to its listing in that instant, that one goes, which its run, reading
  // through its own descriptor, never misses.
  HostStat st;
  int result = impl.host.LstatAt(impl.listing_dir.At(name), &st);
  if (result == -kNoEntry) return false;
  if (result < 0) FailHost(-result, "cannot delete the listing " + path);
  // The same identity, and written when it was: a file of another run made
  // since may have been given the number of this one, replaced meanwhile.
  if (st.id != impl.listing_id.id || st.mtime_sec != impl.listing_id.mtime_sec ||
      st.mtime_nsec != impl.listing_id.mtime_nsec || st.size != impl.listing_id.size)
    return false;
  result = impl.host.UnlinkAt(impl.listing_dir.At(name));
  if (result == -kNoEntry) return false;
  if (result < 0) FailHost(-result, "cannot delete the listing " + path);
  impl.cache.Removed(impl.listing_dir, name);
  return true;
}

}  // namespace vostrel
