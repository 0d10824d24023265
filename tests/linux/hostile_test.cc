// Tickets written to do harm, run end to end by rename and by copy: binary
// garbage, NUL bytes, a 100 MiB line, names with control characters and every
// kind of name that points out of FROMDIR. Nothing outside FROMDIR and TODIR
// may change, the run must end normally, and the program's peak memory must
// stay small whatever the ticket holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

constexpr long kMemoryLimitKib = 16 * 1024;

// A ticket's bytes: `head`, then `fill` repeated `count` times, then `tail`.
struct TicketBytes {
  std::string head;
  char fill = 0;
  int64_t count = 0;
  std::string tail = {};
};

struct Hostile {
  const char* name;
  std::string ticket;  // the ticket's file name
  TicketBytes bytes;
  std::string data;    // the data file planted beside it ("" for none)
  bool moves;          // the pair must reach TODIR
  bool warns;          // a warning names the ticket
};

std::string Garbage() {
  std::string bytes = DataBytes(64 * 1024, 99);
  for (size_t i = 0; i + 5 <= bytes.size(); ++i)
    if (bytes.compare(i, 5, "File ") == 0) bytes[i] = 'f';
  return bytes;
}

const int64_t k100MiB = 100ll << 20;

const Hostile kHostile[] = {
    {"binary_garbage", "G.TIC", {Garbage()}, "", false, true},
    {"nul_bytes_inside_the_file_line", "N.TIC", {std::string("Area X\r\nFi\0le D\0.BIN\r\n", 23)}, "D.BIN", true, false},
    {"ctrl_z_ends_the_ticket_before_its_file_line", "Z.TIC", {"Area X\r\n\x1a" "File D.BIN\r\n"}, "D.BIN", false, true},
    {"a_100_mib_line_before_the_file_line", "L.TIC", {"Area X\r\n", 'x', k100MiB, "\r\nFile D.BIN\r\n"}, "D.BIN", true, false},
    {"a_100_mib_file_line", "F.TIC", {"File ", 'A', k100MiB, "\r\n"}, "AAAAAAAAAAAA", true, false},
    {"a_million_empty_lines", "E.TIC", {"", '\n', 1000000, "File D.BIN\n"}, "D.BIN", true, false},
    {"control_characters_in_the_data_file_name", "C.TIC", {"File \x1b[2J\x07\x0c\x08\x7f\r\n"}, "\x1b[2J\x07\x0c\x08\x7f", true, false},
    {"control_characters_in_the_ticket_name", "\x1b]0;x\x07\x01.TIC", {TicketText("D.BIN")}, "D.BIN", true, false},
    {"a_line_end_in_the_ticket_name", "A\r\nB.TIC", {TicketText("D.BIN")}, "D.BIN", false, false},
    {"parent_directory", "P.TIC", {TicketText("../x")}, "", false, true},
    {"parent_directory_with_a_backslash", "Q.TIC", {TicketText("..\\x")}, "", false, true},
    {"absolute_path", "R.TIC", {TicketText("/etc/passwd")}, "", false, true},
    {"drive_letter", "S.TIC", {TicketText("C:x")}, "C:x", false, true},
    {"subdirectory", "T.TIC", {TicketText("sub/x")}, "", false, true},
    {"dot", "U.TIC", {TicketText(".")}, "", false, true},
    {"dot_dot", "V.TIC", {TicketText("..")}, "", false, true},
    {"wildcards", "W.TIC", {TicketText("*.*")}, "D.BIN", false, true},
    {"a_link_out_of_fromdir", "K.TIC", {TicketText("LINK")}, "", false, true},
};

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.name; }

void WriteTicket(const std::string& path, const TicketBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes.head;
  const std::string chunk(1 << 20, bytes.fill);
  for (int64_t left = bytes.count; left > 0; left -= static_cast<int64_t>(chunk.size()))
    out.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
  out << bytes.tail;
  ASSERT_TRUE(out.good()) << path;
}

// What a change to a file outside the two directories would alter.
struct Look {
  ino_t ino;
  off_t size;
  time_t mtime;
  bool operator==(const Look&) const = default;
};

Look LookAt(const char* path) {
  struct stat st {};
  stat(path, &st);
  return {st.st_ino, st.st_size, st.st_mtim.tv_sec};
}

class HostileTest : public ::testing::TestWithParam<std::tuple<Hostile, bool>> {
 protected:
  void SetUp() override {
    layout_ = {root_.Path(), root_.MakeDir("in"), root_.MakeDir("out"), root_.Path(),
               root_.MakeDir("logs")};
    // What the names point at, were they followed.
    set_.AddDecoy(root_.At("x"), "beside FROMDIR");
    set_.AddDecoy(root_.At("secret"), "beside FROMDIR too");
    set_.AddDecoy(layout_.from + "/sub/x", "below FROMDIR");
    set_.AddDecoy(layout_.from + "/etc/passwd", "below FROMDIR, under an absolute name");
    ASSERT_EQ(symlink("../secret", (layout_.from + "/LINK").c_str()), 0);
    set_.Register(layout_.from, "LINK", {});
    // A ticket that is a link out of FROMDIR is no ticket of FROMDIR's.
    set_.AddDecoy(root_.At("outside.tic"), TicketText("D.BIN"));
    ASSERT_EQ(symlink("../outside.tic", (layout_.from + "/OUT.TIC").c_str()), 0);
    set_.Register(layout_.from, "OUT.TIC", {});
  }

  ChildEnd Run() {
    ChildPlan plan;
    plan.cwd = layout_.cwd;
    plan.logs = layout_.logs;
    plan.measure_memory = true;
    return RunChild(std::get<1>(GetParam()) ? std::vector<std::string>{layout_.from, layout_.to}
                                            : std::vector<std::string>{"in", "out"},
                    plan);
  }

  TempDir root_;
  Layout layout_;
  PlantedSet set_;
  HashCache cache_;
};

// The peak of an ordinary run, to measure an instrumented build against.
long OrdinaryPeakKib() {
  static long peak = [] {
    TempDir dir;
    dir.Make("in/A.TIC", TicketText("A.BIN"));
    dir.Make("in/A.BIN", "data");
    dir.MakeDir("out");
    ChildPlan plan;
    plan.cwd = dir.Path();
    plan.logs = dir.MakeDir("logs");
    plan.measure_memory = true;
    return RunChild({"in", "out"}, plan).max_rss_kib;
  }();
  return peak;
}

TEST_P(HostileTest, TouchesNothingOutsideTheTwoDirectoriesAndStaysSmall) {
  const Hostile& h = std::get<0>(GetParam());
  WriteTicket(layout_.from + "/" + h.ticket, h.bytes);
  if (HasFatalFailure()) return;
  set_.Register(layout_.from, h.ticket, {Planted::Role::Ticket, h.data, h.moves});
  if (!h.data.empty())
    set_.Add(layout_.from, h.data, "the data file " + h.data,
             {h.moves ? Planted::Role::Data : Planted::Role::Stray, h.ticket, h.moves});
  const Look passwd = LookAt("/etc/passwd");

  ChildEnd end = Run();
  ASSERT_EQ(end.exit_status, 0) << end.err;
  TreeReport after = CheckTree(set_, layout_, cache_);
  EXPECT_TRUE(after.faults.empty()) << Faults(after);
  EXPECT_EQ(after.pairs_moved, h.moves ? 1 : 0);
  EXPECT_TRUE(PathExists(layout_.from + "/LINK"));
  EXPECT_TRUE(PathExists(layout_.from + "/OUT.TIC"));
  EXPECT_EQ(LookAt("/etc/passwd"), passwd);
  EXPECT_EQ(end.err.find(h.ticket + ": names") != std::string::npos, h.warns) << end.err;

  const long limit = kSanitized ? OrdinaryPeakKib() + kMemoryLimitKib : kMemoryLimitKib;
  EXPECT_LT(end.max_rss_kib, limit) << "peak resident memory in KiB";
  std::printf("[hostile] %s by %s: peak resident memory %ld KiB\n", h.name,
              std::get<1>(GetParam()) ? "rename" : "copy", end.max_rss_kib);
}

INSTANTIATE_TEST_SUITE_P(Tickets, HostileTest,
                         ::testing::Combine(::testing::ValuesIn(kHostile), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Hostile, bool>>& test_info) {
                           return std::string(std::get<0>(test_info.param).name) +
                                  (std::get<1>(test_info.param) ? "_rename" : "_copy");
                         });

// What a remote system can send, or another local user can do to an upload,
// that once stopped every run before any newer pair moved: what the run
// cannot take stays, as it was, with a word where it is a ticket's; a
// hidden name the program did not make is never acted on as its own; the
// good pair moves and the run ends with status 0.
struct PeerCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // planted in FROMDIR, all must stay
  std::string unreadable;  // one of them that this user may not read
  std::string word;        // what standard error must hold ("" for nothing at all)
};

std::vector<PeerCase> PeerCases() {
  std::vector<PeerCase> cases = {
      {"case_twins", {{"x.zip", "lower"}, {"X.ZIP", "upper"}, {"t.tic", TicketText("X.zip")}}, "",
       "t.tic: names \"X.zip\", which cannot be taken: "},
      {"unreadable_data_file", {{"u.tic", TicketText("U.ZIP")}, {"U.ZIP", "kept from this user"}}, "U.ZIP",
       "u.tic: names \"U.ZIP\", which cannot be taken: "},
      {"unreadable_ticket", {{"v.tic", TicketText("V.ZIP")}, {"V.ZIP", "data"}}, "v.tic",
       "v.tic: cannot be read by this user (Permission denied); left in place"},
  };
  PeerCase aside{"names_like_a_name_set_aside",
                 {{".vostrel-abcdefghijkl.X.aside", "sent"}, {".vostrel-abcdefghijkl.Y.ZIP.aside", "sent too"},
                  {"X", "x"}, {"X.recovered", "x1"}},
                 "", ""};
  for (int n = 2; n <= 100; ++n) aside.files.push_back({"X.recovered-" + std::to_string(n), "x"});
  cases.push_back(aside);
  return cases;
}

class HostilePeerTest : public ::testing::TestWithParam<bool> {};

TEST_P(HostilePeerTest, WhatARunCannotTakeStaysAndTheOtherPairsMove) {
  const bool rename = GetParam();
  for (const PeerCase& c : PeerCases()) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string in = root.MakeDir("in"), out = root.MakeDir("out"), logs = root.MakeDir("logs");
    for (const auto& [name, bytes] : c.files) root.Make("in/" + name, bytes);
    root.Make("in/g.tic", TicketText("G.ZIP"));
    root.Make("in/G.ZIP", "good");
    // Run as nobody when root (everything theirs but the file kept from
    // them, root's with mode 0600); else that file has mode 0.
    const bool as_root = getuid() == 0;
    if (as_root) {
      chown(root.Path().c_str(), kNobody, kNobody);
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
        chown(entry.path().c_str(), kNobody, kNobody);
    }
    if (!c.unreadable.empty()) {
      const std::string path = root.At("in/" + c.unreadable);
      if (as_root) {
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
      }
      ASSERT_EQ(chmod(path.c_str(), as_root ? 0600 : 0), 0);
    }
    ChildPlan plan;
    plan.cwd = root.Path();
    plan.logs = logs;
    plan.unprivileged = true;
    ChildEnd end = RunChild(rename ? std::vector<std::string>{in, out} : std::vector<std::string>{"in", "out"}, plan);
    ASSERT_NE(end.exit_status, 126) << "the user nobody cannot reach " << root.Path();
    EXPECT_EQ(end.exit_status, 0) << end.err;
    if (c.word.empty()) {
      EXPECT_EQ(end.err, "");
    } else {
      EXPECT_NE(end.err.find(c.word), std::string::npos) << end.err;
    }
    std::vector<std::string> stayed;
    for (const auto& [name, bytes] : c.files) {
      stayed.push_back(name);
      if (name != c.unreadable) {
        EXPECT_EQ(root.Read("in/" + name), bytes) << name;
      }
    }
    std::sort(stayed.begin(), stayed.end());
    std::vector<std::string> in_names = SortedNames(in);
    std::erase_if(in_names, [](const std::string& name) { return name.starts_with(".vostrel-wait"); });
    EXPECT_EQ(in_names, stayed);
    EXPECT_EQ(SortedNames(out), (std::vector<std::string>{"G.ZIP", "g.tic"}));
    EXPECT_EQ(root.Read("out/G.ZIP"), "good");
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test_info) { return test_info.param ? "rename" : "copy"; });

}  // namespace
}  // namespace vostrel
