// Whole runs as a sysop watches them: the log, messages safe to read, the
// dry run, the Crc check, and a run's share of pairs.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/scenario.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vostrel {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A path as the program names it to the user: the parts joined by the host's separator.
std::string Shown(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

// One line of the log, taken apart.
struct LogLine {
  char mark;
  std::string pid;
  std::string text;
};

// The log's lines; fails the test for any line not in the shape
// "M DD Mon HH:MM:SS [pid] text".
std::vector<LogLine> ReadLog(const std::string& path) {
  static const std::regex shape(
      R"(([-+?!]) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d:\d\d:\d\d \[(\d+)\] (.+))");
  std::vector<LogLine> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (!std::regex_match(line, m, shape)) {
      ADD_FAILURE() << "not a log line: " << line;
      continue;
    }
    lines.push_back({m[1].str()[0], m[3].str(), m[4].str()});
  }
  return lines;
}

// The texts of the lines with `mark`.
std::vector<std::string> Texts(const std::vector<LogLine>& lines, char mark) {
  std::vector<std::string> texts;
  for (const LogLine& line : lines)
    if (line.mark == mark) texts.push_back(line.text);
  return texts;
}

bool HasLineWith(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
}

using SysopTest = Scenario;

// Each event of a run is one line: its start, the pair moved, each ticket
// that stays with its reason (sizes included), the warning, and the end.
// A second run appends to what the first wrote.
TEST_F(SysopTest, TheLogSaysWhatMovedAndWhyEachTicketStays) {
  Pair("a.tic", "A.ZIP", 4096);
  dir_.Make("in/f.tic", TicketText("f.zip"));  // named in another case than stored
  dir_.Make("in/F.ZIP", DataBytes(100, 9));
  Pair("b.tic", "B.ZIP", -1);
  Pair("c.tic", "C.ZIP", 0);
  dir_.Make("in/d.tic", TicketText("D.ZIP", "\r\n", 9999));
  dir_.Make("in/D.ZIP", DataBytes(100, 3));
  dir_.Make("in/e.tic", TicketText("../x"));
  const std::string ticket_bytes = std::to_string(TicketText("A.ZIP").size());
  pid_t pid = 0;
  ProgramOptions options;
  bool held_open = false;  // a writer holds W.ZIP open, where a lease tells
#ifndef _WIN32
  options.while_running = [&](pid_t running, int) { pid = running; };
  Pair("w.tic", "W.ZIP");
  const int writer = open(In("W.ZIP").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const int probe = open(In("W.ZIP").c_str(), O_RDONLY);
  // This process's own writer keeps its lease away too: then the file system gives leases.
  held_open = probe >= 0 && fcntl(probe, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
  if (probe >= 0) close(probe);
#endif
  ProgramResult r = Run({"--log", "v.log", "./in", "./out"}, options);
#ifndef _WIN32
  close(writer);
#endif
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("out/A.ZIP"));
  EXPECT_TRUE(dir_.Exists("out/F.ZIP"));

  std::vector<LogLine> lines = ReadLog(dir_.At("v.log"));
  ASSERT_FALSE(lines.empty());
  for (const LogLine& line : lines) EXPECT_EQ(line.pid, lines[0].pid) << line.text;
  if (pid != 0) {
    EXPECT_EQ(lines[0].pid, std::to_string(pid));
  }
  const std::string in = Shown("./in/"), out = Shown("./out");
  EXPECT_EQ(lines.front().mark, '+');
  EXPECT_EQ(lines.front().text,
            std::string("vostrel ") + VOSTREL_VERSION_TEXT + " begins: from " + Shown("./in") + " to " + out +
                ", by rename");
  const std::vector<std::string> moved = Texts(lines, '+');
  EXPECT_TRUE(HasLineWith(moved, "moved " + in + "a.tic (" + ticket_bytes + " bytes) and " + in +
                                     "A.ZIP (4096 bytes) to " + out + ", by rename, in "))
      << ReadFile(dir_.At("v.log"));
  EXPECT_TRUE(HasLineWith(moved, "and " + in + "F.ZIP (100 bytes) to "));
  const std::vector<std::string> stays = Texts(lines, '-');
  for (const std::string& reason :
       {in + "b.tic stays: its data file " + in + "B.ZIP is absent",
        in + "c.tic stays: its data file " + in + "C.ZIP is empty",
        in + "d.tic stays: its data file " + in +
            "D.ZIP has 100 bytes, fewer than the 9999 of its Size line (still arriving)"}) {
    SCOPED_TRACE(reason);
    EXPECT_TRUE(HasLineWith(stays, reason)) << ReadFile(dir_.At("v.log"));
  }
  if (held_open) {
    EXPECT_TRUE(HasLineWith(stays, in + "w.tic stays: its data file " + in + "W.ZIP is open for writing (still arriving)"))
        << ReadFile(dir_.At("v.log"));
  }
  EXPECT_EQ(Texts(lines, '?'), std::vector<std::string>{in + "e.tic: names \"../x\", which is not a file name "
                                                             "beside the ticket; left in place"});
  const std::string end = lines.back().text;
  EXPECT_EQ(lines.back().mark, '+');
  EXPECT_EQ(end.rfind("ends with status 0: 2 pairs moved, ", 0), 0u) << end;
  EXPECT_NE(end.find(held_open ? ", 5 tickets left waiting, in " : ", 4 tickets left waiting, in "), std::string::npos)
      << end;
  EXPECT_EQ(r.err, "vostrel: warning: " + in + "e.tic: names \"../x\", which is not a file name beside the "
                                                 "ticket; left in place" + TextLineEnd());

  // A failure is an error line, then the end with its status; the first
  // run's lines stay in front.
  Pair("g.tic", "G.ZIP");
  dir_.Make("out/G.ZIP", "taken");
  r = Run({"--log", "v.log", "./in", "./out"});
  ASSERT_EQ(r.exit_status, 58) << r.err;
  std::vector<LogLine> both = ReadLog(dir_.At("v.log"));
  ASSERT_GT(both.size(), lines.size() + 2);
  EXPECT_EQ(both[lines.size()].text.rfind("vostrel ", 0), 0u);
  EXPECT_NE(both[lines.size()].pid, lines[0].pid);
  EXPECT_EQ(both[both.size() - 2].mark, '!');
  EXPECT_NE(both[both.size() - 2].text.find("(error 58, File already exists)"), std::string::npos);
  EXPECT_EQ(both.back().text.rfind("ends with status 58: ", 0), 0u) << both.back().text;
}

// Runs that overlap write one log: each line stays whole.
TEST_F(SysopTest, RunsThatOverlapNeverMixWithinALine) {
  constexpr int kPairs = 300;
  for (const char* side : {"a", "b"}) {
    dir_.MakeDir(std::string(side) + "/out");
    for (int i = 0; i < kPairs; ++i) {
      const std::string n = side + std::to_string(i);
      dir_.Make(std::string(side) + "/in/" + n + ".tic", TicketText(n + ".zip"));
      dir_.Make(std::string(side) + "/in/" + n + ".zip", "x");
    }
  }
  // Each from a current directory of its own, where its listing goes.
  const auto run = [&](const std::string& side) {
    ProgramOptions options;
    options.cwd = dir_.At(side);
    return RunVostrel({"--log", dir_.At("v.log"), dir_.At(side + "/in"), dir_.At(side + "/out")}, options);
  };
  ProgramResult a, b;
  std::thread other([&] { b = run("b"); });
  a = run("a");
  other.join();
  ASSERT_EQ(a.exit_status, 0) << a.err;
  ASSERT_EQ(b.exit_status, 0) << b.err;
  const std::vector<LogLine> lines = ReadLog(dir_.At("v.log"));
  EXPECT_EQ(lines.size(), 2u * (kPairs + 2));
  std::map<std::string, int> moved_by_pid;
  for (const LogLine& line : lines)
    if (line.text.rfind("moved ", 0) == 0) ++moved_by_pid[line.pid];
  EXPECT_EQ(moved_by_pid.size(), 2u);
  for (const auto& [pid, moved] : moved_by_pid) EXPECT_EQ(moved, kPairs) << pid;
}

// A log that cannot be opened stops the run before it touches anything, as
// does an option that is not one of ours; without --log nothing of the log
// is written anywhere.
TEST_F(SysopTest, ALogThatCannotBeOpenedStopsTheRunFirst) {
  Pair("a.tic", "A.ZIP");
  ProgramResult r = Run({"--log", "nowhere/v.log", "in", "out"});
  EXPECT_EQ(r.exit_status, 76) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("vostrel: cannot open the log nowhere/v.log: "), std::string::npos) << r.err;
  EXPECT_TRUE(dir_.Exists("in/a.tic"));
  EXPECT_FALSE(Listed());

#ifndef _WIN32
  // One that fails later (a full disk) lets the run finish its pairs, then
  // ends it with that error.
  if (PathExists("/dev/full")) {
    r = Run({"--log", "/dev/full", "in", "out"});
    EXPECT_EQ(r.exit_status, 61) << r.err;
    EXPECT_NE(r.err.find("vostrel: cannot write the log /dev/full: "), std::string::npos) << r.err;
    EXPECT_TRUE(dir_.Exists("out/a.tic"));
    EXPECT_FALSE(Listed());
    std::filesystem::rename(Out("a.tic"), In("a.tic"));
    std::filesystem::rename(Out("A.ZIP"), In("A.ZIP"));
  }
#endif

  r = Run({"--dry-run", "--frobnicate", "in", "out"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos) << r.err;
  EXPECT_TRUE(dir_.Exists("in/a.tic"));

  r = Run({"in", "out"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Names(""), (std::vector<std::string>{"in", "out"}));
}

// What another system wrote reaches standard error and the log escaped: a
// ticket's name and its text full of control bytes.
TEST_F(SysopTest, ControlBytesFromATicketAreShownEscaped) {
  dir_.Make("in/x.tic", "File ../x\x1b[2J\x07\x7f\r\n");
  std::string named;
#ifndef _WIN32
  // No Windows name holds a control byte.
  dir_.Make("in/y.tic", "File \x1b[31mreds.zip\r\n");  // 13 characters: cut, and absent
  named = "c\x1b]0;owned\x07\x01\x1f.tic";
  dir_.Make("in/" + named, "File a/\x1b[8m\r\n");
#endif
  ProgramResult r = Run({"--log", "v.log", "in", "out"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string log = ReadFile(dir_.At("v.log"));
  for (const std::string* text : {static_cast<const std::string*>(&r.err), &log}) {
    for (char c : *text) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || c == '\n' || c == '\r') << static_cast<int>(byte);
    }
    EXPECT_NE(text->find(Shown("in/") + "x.tic: names \"../x\\x1b[2J\\x07\\x7f\""), std::string::npos) << *text;
    if (!named.empty()) {
      EXPECT_NE(text->find("names \"\\x1b[31mreds.zip\" (13 characters)"), std::string::npos) << *text;
      EXPECT_NE(text->find(Shown("in/") + "c\\x1b]0;owned\\x07\\x01\\x1f.tic: names \"a/\\x1b[8m\""),
                std::string::npos)
          << *text;
    }
  }
}

// Everything that tells a file apart: its bytes, size, and both times.
struct FileState {
  std::string bytes;
  HostStat stat;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && stat.id == o.stat.id && stat.size == o.stat.size &&
           stat.mtime_sec == o.stat.mtime_sec && stat.mtime_nsec == o.stat.mtime_nsec &&
           stat.ctime_sec == o.stat.ctime_sec && stat.ctime_nsec == o.stat.ctime_nsec &&
           stat.permissions == o.stat.permissions;
  }
};

// Every entry below `dir`, with what it holds.
std::map<std::string, FileState> Snapshot(const std::string& dir) {
  std::map<std::string, FileState> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().generic_string();
    FileState state{entry.is_regular_file() ? ReadFile(path) : "", FileStat(path)};
    all.emplace(path, state);
  }
  all.emplace(dir, FileState{"", FileStat(dir)});
  return all;
}

// A dry run says what a run would do with every ticket and changes nothing
// in FROMDIR, TODIR or the current directory: no listing, no lock file, no
// file moved, nothing a killed run left finished. It also runs from inside
// FROMDIR, where a real run may not write its listing.
TEST_F(SysopTest, ADryRunListsWhatARunWouldDoAndChangesNothing) {
  dir_.MakeDir("here");
  Pair("a.tic", "A.ZIP", 4096);
  Pair("b.tic", "B.ZIP", -1);
  Pair("c.tic", "C.ZIP", 0);
  Pair("t.tic", "T.ZIP", 10);
  dir_.Make("out/T.ZIP", "taken");  // a rename would end the run here
  dir_.Make("in/r.tic", TicketText("../etc/pass"));
  // A pair an earlier run moved, but stopped before the ticket's old name went.
  Pair("k.tic", "K.ZIP", -1);
  dir_.Make("out/k.tic", TicketText("K.ZIP"));
  dir_.Make("out/K.ZIP", "moved");
  ASSERT_TRUE(SetStamp(In("k.tic"), 1600000000, 0));
  ASSERT_TRUE(SetStamp(Out("k.tic"), 1600000000, 0));
  int age = 1600000100;
  for (const char* ticket : {"a.tic", "b.tic", "c.tic", "t.tic", "r.tic"}) ASSERT_TRUE(SetStamp(In(ticket), age++, 0));

  // The directories as typed, with their separators at the end.
  const std::string in = Shown(In()), out = Shown(Out());
  const std::vector<std::string> expected = {
      in + "k.tic: stays: a run would remove it: an earlier run moved it with its data file to " + out +
          ", but was stopped before its old name went",
      in + "a.tic: would move with " + in + "A.ZIP (4096 bytes) to " + out + ", by rename",
      in + "b.tic: stays: its data file " + in + "B.ZIP is absent",
      in + "c.tic: stays: its data file " + in + "C.ZIP is empty",
      in + "t.tic: stays: a run would end here: cannot rename to " + Shown(Out("T.ZIP")) +
          ": the name is taken (error 58, File already exists)",
      in + "r.tic: stays: names \"../etc/pass\", which is not a file name beside the ticket",
  };
  for (const std::string& cwd : {dir_.At("here"), In()}) {
    SCOPED_TRACE(cwd);
    const auto before_in = Snapshot(In()), before_out = Snapshot(Out()), before_here = Snapshot(dir_.At("here"));
    ProgramOptions options;
    options.cwd = cwd;
    ProgramResult r = RunVostrel({"--dry-run", In(), Out()}, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      listed.push_back(line);
    }
    EXPECT_EQ(listed, expected) << r.out;
    EXPECT_EQ(Snapshot(In()), before_in);
    EXPECT_EQ(Snapshot(Out()), before_out);
    EXPECT_EQ(Snapshot(dir_.At("here")), before_here);
  }
}

// With --check-crc a data file must have the CRC-32 its ticket's Crc line
// gives, where the ticket has one that is eight hex digits.
TEST_F(SysopTest, CheckCrcLeavesADataFileThatDoesNotMatch) {
  const std::string data = "123456789";  // CRC-32 CBF43926
  const struct {
    const char* ticket;
    const char* crc_line;
    bool moves;
  } cases[] = {
      {"match.tic", "Crc CBF43926", true},
      {"lower.tic", "crc cbf43926", true},
      {"none.tic", "", true},
      {"junk.tic", "Crc 12345", true},
      {"bad.tic", "CRC CBF43927", false},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "D" + std::to_string(k++) + ".DAT";
    dir_.Make(std::string("in/") + c.ticket,
              "Area X\r\nFile " + name + "\r\n" + (*c.crc_line ? std::string(c.crc_line) + "\r\n" : "") + "Desc d\r\n");
    dir_.Make("in/" + name, data);
  }
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "rename");
    ProgramResult r = Run({"--check-crc", "--log", "v.log", copy ? "in" : In(), copy ? "out" : Out()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.ticket);
      EXPECT_EQ(dir_.Exists(std::string("out/") + c.ticket), c.moves);
      EXPECT_EQ(dir_.Exists(std::string("in/") + c.ticket), !c.moves);
    }
    const std::string warning = "bad.tic: its data file " + Shown(copy ? "in/" : In()) +
                                "D4.DAT has the CRC-32 CBF43926, not the CBF43927 of its Crc line (still "
                                "arriving, or damaged); left in place";
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_TRUE(HasLineWith(Texts(ReadLog(dir_.At("v.log")), '?'), warning));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const auto& c : cases) {
      if (!c.moves) continue;
      const std::string name = "D" + std::to_string(&c - cases) + ".DAT";
      std::filesystem::rename(Out(c.ticket), In(c.ticket));
      std::filesystem::rename(Out(name), In(name));
    }
  }
  // Without the option nothing is checked.
  ProgramResult r = RunRename();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("out/bad.tic"));
  EXPECT_EQ(dir_.Read("out/D4.DAT"), data);
}

// A run moves exactly its share of pairs, however many tickets that stay
// stand in front of them, and says how many wait, in good English for one.
TEST_F(SysopTest, ARunMovesExactlyItsShareBehindATicketThatStays) {
  Pair("stuck.tic", "STUCK.ZIP", -1);
  ASSERT_TRUE(SetStamp(In("stuck.tic"), 1600000000, 0));
  constexpr int kPairs = 1001;
  for (int i = 0; i < kPairs; ++i) {
    const std::string n = std::to_string(i);
    Pair("p" + n + ".tic", "P" + n + ".BIN", 8);
    ASSERT_TRUE(SetStamp(In("p" + n + ".tic"), 1700000000 + i, 0));
  }
  const auto moved = [&] {
    int n = 0;
    for (const std::string& name : Names("out")) n += name.ends_with(".tic");
    return n;
  };
  ProgramResult r = Run({"--log", "v.log", In(), Out()});
  ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(moved(), 1000);
  EXPECT_TRUE(dir_.Exists("in/p1000.tic"));  // the newest
  EXPECT_EQ(r.err, "vostrel: 1 more ticket waits in " + Shown(In()) +
                       " for the next run (a run moves at most 1000 pairs)" + TextLineEnd());
  const std::string end = ReadLog(dir_.At("v.log")).back().text;
  EXPECT_NE(end.find(": 1000 pairs moved, "), std::string::npos) << end;
  EXPECT_NE(end.find(", 2 tickets left waiting"), std::string::npos) << end;

  r = RunRename();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(moved(), kPairs);
  EXPECT_EQ(Names("in"), (std::vector<std::string>{"stuck.tic"}));
}

}  // namespace
}  // namespace vostrel
