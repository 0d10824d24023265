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
//   TODIR:     fstat before the data file's link and before the ticket's
//              rename (a name put there by another process since the
//              listing is seen), fstat after each (the program's own change
//              is not taken for another's)
//   data file: linkat of fd N (relative to /proc/self/fd, opened once a
//              run), so TODIR gets the very file held
//   record:    one write a pair to the run's record of moves, a hidden file
//              in TODIR made at the first pair and removed at the end, so a
//              run after a kill can finish the pair by what stands where
//   old name:  renamed aside (renameat2 RENAME_NOREPLACE to
//              .vostrel-RANDOM.NAME.aside), fstatat of the aside (still the
//              file held, else the pair goes back), F_GETLEASE, unlinkat of
//              the aside, F_GETLEASE (no writer opened it by that name
//              until it went); so a file another process renames onto the
//              name meanwhile is never the one removed
//   ticket:    renamed aside the same way, fstatat of the aside (the ticket
//              read, unchanged), then renamed from there into TODIR without
//              replacing: it stands in one directory at every moment
//   close of the data file
//
// Five directory changes a pair (a link, three renames, an unlink), so a
// kill at any moment leaves the data file in FROMDIR, TODIR or both, the
// ticket in one directory only, and a record that says which. Per run: the
// two directories opened, locked (flock) and listed (TODIR for records of
// moves and names taken in another case), and each ticket's time taken for
// the order. No listing file is written and nothing is drawn: those are
// vostrel's own, not a price of the guarantees.
//
// With --bare only the ticket is read and the five directory changes made,
// no check and no record at all: what the way of moving itself costs.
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
      if (name.starts_with(".vostrel-") && name.ends_with(".moves")) {
        std::fprintf(stderr, "bench-floor: a record of a run's moves stands in TODIR\n");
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

std::string AsideName(const std::string& random, const std::string& name) {
  return ".vostrel-" + random + "." + name + ".aside";
}

// Renames `name` aside, where no one else knows it, and looks at what went
// there: what the look saw is what is removed or moved on. Returns the
// hidden name.
std::string SetAside(int dir, const std::string& name, std::string random, const struct stat& seen,
                     bool unchanged) {
  std::string aside = AsideName(random, name);
  int result = -1;
  errno = EEXIST;
  for (int attempt = 0; attempt < 100 && result != 0 && errno == EEXIST; ++attempt) {
    if (attempt > 0) aside = AsideName(RandomLetters(), name);
    result = renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE);
  }
  if (result != 0) Die("cannot set aside", name);
  struct stat st;
  CheckedStat(dir, aside, &st);
  if (!SameFile(st, seen) ||
      (unchanged && (st.st_size != seen.st_size || !SameTime(st.st_mtim, seen.st_mtim))))
    Changed(name);
  return aside;
}

// The run's record of moves: a hidden file in TODIR, made at the first pair,
// one line a pair written before its first old name goes (no flush: it is
// there for a run killed outright, whose writes the kernel keeps).
struct Record {
  int dir = -1;
  int fd = -1;
  std::string name;

  void Note(const std::string& line) {
    if (fd < 0) {
      name = ".vostrel-" + RandomLetters() + ".moves";
      fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) Die("cannot make", name);
    }
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) Die("cannot write", name);
  }
  void End() {
    if (fd < 0) return;
    close(fd);
    if (unlinkat(dir, name.c_str(), 0) != 0) Die("cannot remove", name);
  }
};

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
         " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

void MovePair(int in, Destination& out, Record& record, int open_files, const std::string& ticket,
              bool bare) {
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
    const std::string data_aside = AsideName(RandomLetters(), data);
    const std::string ticket_aside = AsideName(RandomLetters(), ticket);
    if (linkat(in, data.c_str(), out.fd, data.c_str(), 0) != 0) Die("cannot link", data);
    if (renameat(in, data.c_str(), in, data_aside.c_str()) != 0) Die("cannot set aside", data);
    if (unlinkat(in, data_aside.c_str(), 0) != 0) Die("cannot remove", data_aside);
    if (renameat(in, ticket.c_str(), in, ticket_aside.c_str()) != 0) Die("cannot set aside", ticket);
    if (renameat(in, ticket_aside.c_str(), out.fd, ticket.c_str()) != 0) Die("cannot move", ticket);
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

  // The pair noted, with the hidden names its two files take, before
  // either old name goes.
  const std::string data_random = RandomLetters(), ticket_random = RandomLetters();
  record.Note("move link " + ticket + " " + ticket_random + " " + Identity(ticket_seen) + " " + data + " " +
              data_random + " " + Identity(data_seen) + "\n");
  out.Restamp();  // the link, and at the first pair the record's making

  // The data file's old name: set aside, still the file held, removed, and
  // no writer came by that name until it went.
  const std::string data_aside = SetAside(in, data, data_random, data_seen, false);
  if (fcntl(held, F_GETLEASE) != F_RDLCK) Changed(data);
  if (unlinkat(in, data_aside.c_str(), 0) != 0) Die("cannot remove", data_aside);
  if (fcntl(held, F_GETLEASE) != F_RDLCK) Changed(data);

  // The ticket: aside, the ticket read and unchanged, then on into TODIR.
  const std::string ticket_aside = SetAside(in, ticket, ticket_random, ticket_seen, true);
  out.Fresh();
  out.Refuse(ticket);
  if (renameat2(in, ticket_aside.c_str(), out.fd, ticket.c_str(), RENAME_NOREPLACE) != 0)
    Die("cannot move", ticket);
  out.folded.insert(Folded(ticket));
  out.Restamp();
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
  Record record;
  record.dir = out.fd;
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
  for (const Ticket& ticket : tickets) MovePair(in, out, record, open_files, ticket.name, bare);
  record.End();
  close(out.fd);
  close(in);
  return 0;
}
