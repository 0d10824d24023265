// The least a move of ticket pairs by rename can cost while it keeps what
// vostrel promises for a live inbound: a bench peer, not a tool.
//
//   bench-floor [--bare] FROMDIR TODIR
//
// moves every *.TIC ticket of FROMDIR and the data file its "File " line
// names to TODIR, oldest ticket first, making per pair only the system calls
// the guarantees need, each relative to a directory descriptor opened once:
//
//   ticket:    fstatat, openat, fstat, read, close  (looked at before it is
//              opened, so a device or FIFO of its name is never opened)
//   data file: fstatat, openat, F_SETLEASE, fstat   (held open under a read
//              lease through its move, so a writer that opens it is seen)
//   TODIR:     fstat before the first link          (a name put there by
//              another process since the listing is seen), fstat after the
//              second (the program's own change is not taken for another's)
//   links:     linkat of fd N (relative to /proc/self/fd, opened once a run:
//              a walk from /proc each time costs about 4 us a pair more),
//              linkat of the ticket, fstatat of its new name (the file
//              read, unchanged); F_GETLEASE (no writer came meanwhile)
//   removals:  each old name renamed aside to a hidden name of its own
//              (renameat2 RENAME_NOREPLACE to .vostrel-RANDOM.NAME.aside),
//              fstatat of the aside (the identity re-check, which for the
//              data file is also the look that it is still the file held:
//              else the pair goes back), then unlinkat of the aside; so a
//              file another process renames onto the name meanwhile is never
//              the one removed
//   close of the data file
//
// Two second names and then two removals, so a kill at any moment leaves
// each file under its old name, both names, or its new name, never a ticket
// in TODIR alone. Per run: the two directories opened, locked (flock) and
// listed (TODIR for pair records and names taken in another case), and each
// ticket's time taken for the order. No listing file is written and nothing
// is drawn: those are vostrel's own, not a price of the guarantees.
//
// With --bare only the ticket is read and the four links and removals made,
// no check at all: what the mechanism itself costs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "bench-floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void Changed(const std::string& name) {
  std::fprintf(stderr, "bench-floor: %s changed under the move\n", name.c_str());
  std::exit(1);
}

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsTicketName(std::string_view name) {
  if (name.size() < 5 || name.front() == '.') return false;
  const std::string tail = Folded(name.substr(name.size() - 4));
  return tail[0] == '.' && tail[1] == 't' && tail[2] == 'i';
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names of the directory open on `dir`, read through a descriptor of
// its own so that `dir` keeps its place.
std::vector<std::string> Names(int dir, const char* what) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
  if (stream == nullptr) Die("cannot list", what);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  closedir(stream);
  return names;
}

// What TODIR holds, by folded name, and its time when it was listed.
struct Destination {
  int fd = -1;
  std::unordered_set<std::string> folded;
  struct timespec listed = {};

  void List() {
    struct stat st;
    if (fstat(fd, &st) != 0) Die("cannot look at", "TODIR");
    listed = st.st_mtim;
    folded.clear();
    for (const std::string& name : Names(fd, "TODIR")) {
      if (name.starts_with(".vostrel-") && name.ends_with(".pair")) {
        std::fprintf(stderr, "bench-floor: a record of a pair's move stands in TODIR\n");
        std::exit(1);
      }
      folded.insert(Folded(name));
    }
  }
  // Lists again where another process changed the directory since.
  void Fresh() {
    struct stat st;
    if (fstat(fd, &st) != 0) Die("cannot look at", "TODIR");
    if (!SameTime(st.st_mtim, listed)) List();
  }
  void Restamp() {
    struct stat st;
    if (fstat(fd, &st) != 0) Die("cannot look at", "TODIR");
    listed = st.st_mtim;
  }
  void Refuse(const std::string& name) const {
    if (folded.contains(Folded(name))) {
      errno = EEXIST;
      Die("cannot move to", name);
    }
  }
};

// The data file a ticket names on its "File " line, or "" for none.
std::string DataFileOf(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 5 && Folded(line.substr(0, 5)) == "file ") return std::string(line.substr(5));
    start = end + 1;
  }
  return {};
}

void CheckedStat(int dir, const std::string& name, struct stat* st) {
  if (fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) Die("cannot look at", name);
}

// Twelve letters and digits, as vostrel draws for its aside names.
std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  std::string text;
  for (int i = 0; i < 12; ++i) text += kLetters[pick(random)];
  return text;
}

// The old name renamed aside, where no one else knows it, looked at there
// and removed: what the look saw is what goes.
void RemoveSetAside(int dir, const std::string& name, const struct stat& seen) {
  std::string aside;
  int result = -1;
  errno = EEXIST;
  for (int attempt = 0; attempt < 100 && result != 0 && errno == EEXIST; ++attempt) {
    aside = ".vostrel-" + RandomLetters() + "." + name + ".aside";
    result = renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE);
  }
  if (result != 0) Die("cannot set aside", name);
  struct stat st;
  CheckedStat(dir, aside, &st);
  if (!SameFile(st, seen)) Changed(name);
  if (unlinkat(dir, aside.c_str(), 0) != 0) Die("cannot remove", aside);
}

void MovePair(int in, Destination& out, int open_files, const std::string& ticket, bool bare) {
  // The ticket: looked at, opened, looked at again through the descriptor, read.
  struct stat ticket_seen, st;
  if (!bare) {
    CheckedStat(in, ticket, &ticket_seen);
    if (!S_ISREG(ticket_seen.st_mode)) return;
  }
  int fd = openat(in, ticket.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Die("cannot open", ticket);
  if (!bare) {
    if (fstat(fd, &st) != 0) Die("cannot look at", ticket);
    if (!S_ISREG(st.st_mode) || !SameFile(st, ticket_seen)) Changed(ticket);
    ticket_seen = st;
  }
  char text[64 * 1024];
  ssize_t got = read(fd, text, sizeof text);
  if (got < 0) Die("cannot read", ticket);
  close(fd);
  const std::string data = DataFileOf(std::string_view(text, static_cast<std::size_t>(got)));
  if (data.empty()) return;

  if (bare) {
    if (linkat(in, data.c_str(), out.fd, data.c_str(), 0) != 0) Die("cannot link", data);
    if (linkat(in, ticket.c_str(), out.fd, ticket.c_str(), 0) != 0) Die("cannot link", ticket);
    if (unlinkat(in, data.c_str(), 0) != 0) Die("cannot remove", data);
    if (unlinkat(in, ticket.c_str(), 0) != 0) Die("cannot remove", ticket);
    return;
  }

  // The data file: looked at, opened, leased, looked at through the descriptor.
  struct stat data_seen;
  CheckedStat(in, data, &data_seen);
  if (!S_ISREG(data_seen.st_mode) || data_seen.st_size == 0) return;
  int held = openat(in, data.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (held < 0) Die("cannot open", data);
  if (fcntl(held, F_SETLEASE, F_RDLCK) != 0) Die("cannot lease", data);
  if (fstat(held, &st) != 0) Die("cannot look at", data);
  if (!S_ISREG(st.st_mode) || !SameFile(st, data_seen)) Changed(data);
  data_seen = st;

  // Neither new name taken in any case, by the listing kept true.
  out.Fresh();
  out.Refuse(data);
  out.Refuse(ticket);

  char number[16];
  std::snprintf(number, sizeof number, "%d", held);
  if (linkat(open_files, number, out.fd, data.c_str(), AT_SYMLINK_FOLLOW) != 0) Die("cannot link", data);
  out.folded.insert(Folded(data));

  if (linkat(in, ticket.c_str(), out.fd, ticket.c_str(), 0) != 0) Die("cannot link", ticket);
  out.folded.insert(Folded(ticket));
  out.Restamp();
  CheckedStat(out.fd, ticket, &st);
  if (!SameFile(st, ticket_seen) || st.st_size != ticket_seen.st_size ||
      !SameTime(st.st_mtim, ticket_seen.st_mtim))
    Changed(ticket);
  if (fcntl(held, F_GETLEASE) != F_RDLCK) Changed(data);

  RemoveSetAside(in, data, data_seen);
  RemoveSetAside(in, ticket, ticket_seen);
  close(held);
}

}  // namespace

int main(int argc, char** argv) {
  bool bare = argc == 4 && std::strcmp(argv[1], "--bare") == 0;
  if (argc != 3 + bare) {
    std::fputs("usage: bench-floor [--bare] FROMDIR TODIR\n", stderr);
    return 2;
  }
  const char* from = argv[1 + bare];
  const char* to = argv[2 + bare];
  std::signal(SIGIO, SIG_IGN);  // a lease break is asked for, not signalled

  // The run lock: both directories, opened once and locked for the run.
  int in = open(from, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (in < 0) Die("cannot open", from);
  Destination out;
  out.fd = open(to, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.fd < 0) Die("cannot open", to);
  if (flock(in, LOCK_EX | LOCK_NB) != 0) Die("cannot lock", from);
  if (flock(out.fd, LOCK_EX | LOCK_NB) != 0) Die("cannot lock", to);
  out.List();
  int open_files = bare ? -1 : open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!bare && open_files < 0) Die("cannot open", "/proc/self/fd");

  // The tickets, oldest first.
  struct Ticket {
    struct timespec time;
    std::string name;
  };
  std::vector<Ticket> tickets;
  for (std::string& name : Names(in, from)) {
    if (!IsTicketName(name)) continue;
    struct stat st;
    if (fstatat(in, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      Die("cannot look at", name);
    }
    if (S_ISREG(st.st_mode)) tickets.push_back({st.st_mtim, std::move(name)});
  }
  std::sort(tickets.begin(), tickets.end(), [](const Ticket& a, const Ticket& b) {
    if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
    if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
    return a.name < b.name;
  });
  for (const Ticket& ticket : tickets) MovePair(in, out, open_files, ticket.name, bare);
  close(out.fd);
  close(in);
  return 0;
}
