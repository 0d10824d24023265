// The least a move of ticket pairs by rename can cost while it keeps what
// vostrel promises for a live inbound: a bench peer, not a tool.
//
//   bench-floor [--bare | --removal-apart | --slots | --hybrid | --hidden | --hidden-fresh | --across]
//               [--pipelined] FROMDIR TODIR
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
// no check and no record at all: what the way of moving itself costs. The
// other options time the changes of other ways, bare, or today's way with
// its removal apart (see kWays). With --pipelined each stage of a pair (the
// look, then each change or group of changes) runs on a thread of its own,
// the pairs going through the stages in the listing's order: the least that
// way can cost on threads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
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
  static thread_local std::mt19937_64 random(std::random_device{}());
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

// One pair as it goes through the move: what was looked at, and how far
// it has gone (the stages below, in order).
struct Pair {
  std::string ticket, data, data_random, ticket_random, data_aside;
  struct stat ticket_seen = {}, data_seen = {};
  int held = -1;
  bool skip = false;  // nothing to move: the stages after the look pass it by
  std::atomic<int> stage{0};
};

struct Run {
  int in = -1;
  Destination out;
  Record record;
  int open_files = -1;
  bool bare = false;
  bool pipelined = false;
  int slots = -1;  // the hidden directory of slots, for the ways that use one
};

// Stage 1: the ticket looked at, opened, looked at again through the
// descriptor, read; the data file looked at, opened, leased, looked at
// through the descriptor.
void Look(Run& run, Pair& p) {
  struct stat st;
  if (!run.bare) {
    CheckedStat(run.in, p.ticket, &p.ticket_seen);
    if (!S_ISREG(p.ticket_seen.st_mode)) {
      p.skip = true;
      return;
    }
  }
  int fd = openat(run.in, p.ticket.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Die("cannot open", p.ticket);
  if (!run.bare) {
    if (fstat(fd, &st) != 0) Die("cannot look at", p.ticket);
    if (!S_ISREG(st.st_mode) || !SameFile(st, p.ticket_seen)) Changed(p.ticket);
    p.ticket_seen = st;
  }
  char text[64 * 1024];
  ssize_t got = read(fd, text, sizeof text);
  if (got < 0) Die("cannot read", p.ticket);
  close(fd);
  p.data = DataFileOf(std::string_view(text, static_cast<std::size_t>(got)));
  p.data_random = RandomLetters();
  p.ticket_random = RandomLetters();
  if (p.data.empty()) p.skip = true;
  if (run.bare || p.skip) return;

  CheckedStat(run.in, p.data, &p.data_seen);
  if (!S_ISREG(p.data_seen.st_mode) || p.data_seen.st_size == 0) {
    p.skip = true;
    return;
  }
  p.held = openat(run.in, p.data.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (p.held < 0) Die("cannot open", p.data);
  if (fcntl(p.held, F_SETLEASE, F_RDLCK) != 0) Die("cannot lease", p.data);
  if (fstat(p.held, &st) != 0) Die("cannot look at", p.data);
  if (!S_ISREG(st.st_mode) || !SameFile(st, p.data_seen)) Changed(p.data);
  p.data_seen = st;
}

// TODIR looked at before and after a change of the program's own. One
// thread keeps the listing true by it; the pipeline's stages change TODIR
// side by side, so there each only looks and the link's stage alone keeps
// the listing (a lower bound: no stage lists again for another's change).
void LookAtTodir(Run& run, void (Destination::*keep)()) {
  if (!run.pipelined) {
    (run.out.*keep)();
    return;
  }
  struct stat st;
  if (fstat(run.out.fd, &st) != 0) Die("cannot look at", "TODIR");
}

// The single changes the ways are made of, bare: each acts on the names,
// with no look before or after.

// The data file's second name in TODIR.
void LinkDataName(Run& run, Pair& p) {
  if (linkat(run.in, p.data.c_str(), run.out.fd, p.data.c_str(), 0) != 0) Die("cannot link", p.data);
}
// The data file's hidden name, set by SetAsideOldName, removed.
void RemoveHiddenName(Run& run, Pair& p) {
  if (unlinkat(run.in, p.data_aside.c_str(), 0) != 0) Die("cannot remove", p.data_aside);
}
// The ticket renamed aside in FROMDIR, where it would be looked at, and
// from there into TODIR, so it stands in one directory at every moment.
void TicketAside(Run& run, Pair& p) {
  if (renameat(run.in, p.ticket.c_str(), run.in, AsideName(p.ticket_random, p.ticket).c_str()) != 0)
    Die("cannot set aside", p.ticket);
}
void TicketAcross(Run& run, Pair& p) {
  if (renameat(run.in, AsideName(p.ticket_random, p.ticket).c_str(), run.out.fd, p.ticket.c_str()) != 0)
    Die("cannot move", p.ticket);
}

// Stage 2: the data file's second name in TODIR, from the very file held,
// and the pair noted, with the hidden names its two files take, before
// either old name goes.
void Link(Run& run, Pair& p) {
  if (run.bare) return LinkDataName(run, p);
  // Neither new name taken in any case, by the listing kept true.
  LookAtTodir(run, &Destination::Fresh);
  run.out.Refuse(p.data);
  run.out.Refuse(p.ticket);
  char number[16];
  std::snprintf(number, sizeof number, "%d", p.held);
  if (linkat(run.open_files, number, run.out.fd, p.data.c_str(), AT_SYMLINK_FOLLOW) != 0) Die("cannot link", p.data);
  run.out.folded.insert(Folded(p.data));
  if (run.pipelined) run.out.folded.insert(Folded(p.ticket));  // only this stage keeps the listing
  run.record.Note("move link " + p.ticket + " " + p.ticket_random + " " + Identity(p.ticket_seen) + " " + p.data +
                  " " + p.data_random + " " + Identity(p.data_seen) + "\n");
  LookAtTodir(run, &Destination::Restamp);  // the link, and at the first pair the record's making
}

// The data file's old name set aside, still the file held, and no writer
// came by that name until it went.
void SetAsideOldName(Run& run, Pair& p) {
  p.data_aside = SetAside(run.in, p.data, p.data_random, p.data_seen, false);
  if (fcntl(p.held, F_GETLEASE) != F_RDLCK) Changed(p.data);
}

// Stage 3: the data file's old name set aside and removed, the lease
// asked after each step.
void RemoveOldName(Run& run, Pair& p) {
  if (run.bare) {
    p.data_aside = AsideName(p.data_random, p.data);
    if (renameat(run.in, p.data.c_str(), run.in, p.data_aside.c_str()) != 0) Die("cannot set aside", p.data);
    RemoveHiddenName(run, p);
    return;
  }
  SetAsideOldName(run, p);
  RemoveHiddenName(run, p);
  if (fcntl(p.held, F_GETLEASE) != F_RDLCK) Changed(p.data);
}

// Stage 4: the ticket aside, the ticket read and unchanged, then on into
// TODIR: it stands in one directory at every moment.
void MoveTicket(Run& run, Pair& p) {
  if (run.bare) {
    TicketAside(run, p);
    TicketAcross(run, p);
    return;
  }
  const std::string aside = SetAside(run.in, p.ticket, p.ticket_random, p.ticket_seen, true);
  LookAtTodir(run, &Destination::Fresh);
  if (!run.pipelined) run.out.Refuse(p.ticket);
  if (renameat2(run.in, aside.c_str(), run.out.fd, p.ticket.c_str(), RENAME_NOREPLACE) != 0)
    Die("cannot move", p.ticket);
  if (!run.pipelined) run.out.folded.insert(Folded(p.ticket));
  LookAtTodir(run, &Destination::Restamp);
  close(p.held);
}

// Today's way with the removal of the data file's hidden name left to a
// thread of its own: the rest of the pair's move stays on one thread, in
// today's order.
void MoveAllButTheRemoval(Run& run, Pair& p) {
  Look(run, p);
  if (p.skip) return;
  Link(run, p);
  SetAsideOldName(run, p);
  MoveTicket(run, p);
}

// The other ways rename old names into a hidden directory of FROMDIR
// (run.slots): onto a slot that holds the file the pair before left there
// (which TODIR still names), or under a name of their own, removed there
// by a later stage.
void SlotDataName(Run& run, Pair& p) {
  if (renameat(run.in, p.data.c_str(), run.slots, "data") != 0) Die("cannot move to a slot", p.data);
}
void SlotTicketName(Run& run, Pair& p) {
  if (renameat(run.in, p.ticket.c_str(), run.slots, "ticket") != 0) Die("cannot move to a slot", p.ticket);
}
std::string DataSlotName(const Pair& p) { return "d." + p.data_random; }
std::string TicketSlotName(const Pair& p) { return "t." + p.ticket_random; }
void DataToOwnSlot(Run& run, Pair& p) {
  if (renameat2(run.in, p.data.c_str(), run.slots, DataSlotName(p).c_str(), RENAME_NOREPLACE) != 0)
    Die("cannot move to a slot", p.data);
}
void TicketToOwnSlot(Run& run, Pair& p) {
  if (renameat2(run.in, p.ticket.c_str(), run.slots, TicketSlotName(p).c_str(), RENAME_NOREPLACE) != 0)
    Die("cannot move to a slot", p.ticket);
}
void RemoveDataSlot(Run& run, Pair& p) {
  if (unlinkat(run.slots, DataSlotName(p).c_str(), 0) != 0) Die("cannot remove", DataSlotName(p));
}
void RemoveBothSlots(Run& run, Pair& p) {
  RemoveDataSlot(run, p);
  if (unlinkat(run.slots, TicketSlotName(p).c_str(), 0) != 0) Die("cannot remove", TicketSlotName(p));
}
// The ticket's second name in TODIR: its own, or a hidden one that it
// leaves for its own by a rename once its old name has gone.
void LinkTicketName(Run& run, Pair& p) {
  if (linkat(run.in, p.ticket.c_str(), run.out.fd, p.ticket.c_str(), 0) != 0) Die("cannot link", p.ticket);
}
void LinkTicketHidden(Run& run, Pair& p) {
  if (linkat(run.in, p.ticket.c_str(), run.out.fd, AsideName(p.ticket_random, p.ticket).c_str(), 0) != 0)
    Die("cannot link", p.ticket);
}
// The ticket renamed from FROMDIR to a hidden name in TODIR, where it
// would be looked at.
void TicketAsideInTodir(Run& run, Pair& p) {
  if (renameat2(run.in, p.ticket.c_str(), run.out.fd, AsideName(p.ticket_random, p.ticket).c_str(),
                RENAME_NOREPLACE) != 0)
    Die("cannot set aside", p.ticket);
}
void TicketToItsName(Run& run, Pair& p) {
  if (renameat2(run.out.fd, AsideName(p.ticket_random, p.ticket).c_str(), run.out.fd, p.ticket.c_str(),
                RENAME_NOREPLACE) != 0)
    Die("cannot move", p.ticket);
}

using Stage = void (*)(Run&, Pair&);

// A way of moving: its option, its stages in order, whether it makes its
// changes bare, and whether it needs the hidden directory of slots.
struct Way {
  const char* option;
  std::vector<Stage> stages;
  bool bare;
  bool slots;
};

const Way kWays[] = {
    // Today's way, every check kept (no option), and its five changes bare.
    {"", {Look, Link, RemoveOldName, MoveTicket}, false, false},
    {"--bare", {Look, Link, RemoveOldName, MoveTicket}, true, false},
    // Today's way whole, but for the removal of the data file's hidden name.
    {"--removal-apart", {MoveAllButTheRemoval, RemoveHiddenName}, false, false},
    // Four changes: two links, both old names onto slots; the ticket stands
    // in both directories until its old name goes.
    {"--slots", {Look, LinkDataName, SlotDataName, LinkTicketName, SlotTicketName}, true, true},
    // Five: the data file's old name into the hidden directory under a name
    // of its own (replacing nothing, so the file system is not made to write
    // the file out) and removed there; the ticket as today's way moves it.
    {"--hybrid", {Look, LinkDataName, DataToOwnSlot, TicketAside, TicketAcross, RemoveDataSlot}, true, true},
    // Five: as the slots' way, but the ticket's second name is a hidden one
    // in TODIR, left for its own name once its old name is on its slot, so
    // it stands as a ticket in one directory at every moment.
    {"--hidden", {Look, LinkDataName, SlotDataName, LinkTicketHidden, SlotTicketName, TicketToItsName}, true, true},
    // The same with slots that replace nothing, removed by a last stage.
    {"--hidden-fresh",
     {Look, LinkDataName, DataToOwnSlot, LinkTicketHidden, TicketToOwnSlot, TicketToItsName, RemoveBothSlots},
     true, true},
    // Four: the data file as the slots' way moves it; the ticket renamed to
    // a hidden name in TODIR, then to its own: in one directory throughout.
    {"--across", {Look, LinkDataName, SlotDataName, TicketAsideInTodir, TicketToItsName}, true, true},
};

// How far the look may run ahead of the ticket's move: each pair ahead
// holds its data file open.
constexpr std::size_t kAhead = 32;

// One thread a stage, each taking the pairs in the listing's order once
// the stage before has done with them, so no two stages act on one pair
// out of order and the tickets reach TODIR oldest first.
void MovePipelined(Run& run, std::vector<Pair>& pairs, const std::vector<Stage>& stages) {
  const int stage_count = static_cast<int>(stages.size());
  auto work = [&](int stage) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      if (stage == 0 && i >= kAhead) {
        std::atomic<int>& behind = pairs[i - kAhead].stage;
        for (int seen = behind.load(); seen < stage_count; seen = behind.load()) behind.wait(seen);
      }
      for (int seen = p.stage.load(); seen < stage; seen = p.stage.load()) p.stage.wait(seen);
      if (!p.skip) stages[static_cast<std::size_t>(stage)](run, p);
      p.stage.store(stage + 1);
      p.stage.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int stage = 0; stage < stage_count - 1; ++stage) threads.emplace_back(work, stage);
  work(stage_count - 1);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  const Way* way = &kWays[0];
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--pipelined") == 0) {
      run.pipelined = true;
      continue;
    }
    const Way* named = std::find_if(std::begin(kWays), std::end(kWays),
                                    [&](const Way& w) { return std::strcmp(argv[first], w.option) == 0; });
    if (named == std::end(kWays)) break;
    way = named;
  }
  run.bare = way->bare;
  if (argc - first != 2) {
    std::fputs("usage: bench-floor [--bare | --removal-apart | --slots | --hybrid | --hidden | --hidden-fresh | --across]\n"
               "                   [--pipelined] FROMDIR TODIR\n", stderr);
    return 2;
  }
  const char* from = argv[first];
  const char* to = argv[first + 1];
  std::signal(SIGIO, SIG_IGN);  // a lease break is asked for, not signalled

  // The run lock: both directories, opened once and locked for the run.
  run.in = open(from, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run.in < 0) Die("cannot open", from);
  run.out.fd = open(to, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run.out.fd < 0) Die("cannot open", to);
  if (flock(run.in, LOCK_EX | LOCK_NB) != 0) Die("cannot lock", from);
  if (flock(run.out.fd, LOCK_EX | LOCK_NB) != 0) Die("cannot lock", to);
  run.out.List();
  run.record.dir = run.out.fd;
  if (!run.bare) {
    run.open_files = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (run.open_files < 0) Die("cannot open", "/proc/self/fd");
  }

  // The tickets, oldest first.
  struct Ticket {
    struct timespec time;
    std::string name;
  };
  std::vector<Ticket> tickets;
  for (std::string& name : Names(run.in, from)) {
    if (!IsTicketName(name)) continue;
    struct stat st;
    if (fstatat(run.in, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
  const std::string slot_dir = ".vostrel-slots";
  if (way->slots) {
    if (mkdirat(run.in, slot_dir.c_str(), 0700) != 0) Die("cannot make", slot_dir);
    run.slots = openat(run.in, slot_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run.slots < 0) Die("cannot open", slot_dir);
  }
  const std::vector<Stage>& stages = way->stages;
  std::vector<Pair> pairs(tickets.size());
  for (std::size_t i = 0; i < tickets.size(); ++i) pairs[i].ticket = tickets[i].name;
  if (run.pipelined) {
    MovePipelined(run, pairs, stages);
  } else {
    for (Pair& p : pairs)
      for (Stage stage : stages)
        if (!p.skip) stage(run, p);
  }
  if (way->slots) {
    for (const char* slot : {"data", "ticket"})
      if (unlinkat(run.slots, slot, 0) != 0 && errno != ENOENT) Die("cannot remove", slot);
    close(run.slots);
    if (unlinkat(run.in, slot_dir.c_str(), AT_REMOVEDIR) != 0) Die("cannot remove", slot_dir);
  }
  run.record.End();
  close(run.out.fd);
  close(run.in);
  return 0;
}
