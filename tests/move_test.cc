// Whole runs that move tickets: rename and copy, the probe, unsafe names, and
// the checks made before anything moves.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "testing/scenario.h"

namespace vostrel {
namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void SetWriteTime(const std::string& path, time_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using MoveTest = Scenario;

TEST_F(MoveTest, RenameKeepsBytesAndStamps) {
  Pair("x.tic", "X.ZIP", 50000);
  SetWriteTime(In("X.ZIP"), 1700000000, 123456789);
  const std::string bytes = dir_.Read("in/X.ZIP");
  const ino_t inode = StatOf(In("X.ZIP")).st_ino;
  ProgramResult r = RunRename();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
  EXPECT_EQ(StatOf(Out("X.ZIP")).st_ino, inode);
  EXPECT_EQ(StatOf(Out("X.ZIP")).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(r.out.find("Moving "), std::string::npos);  // no copy, no progress line
}

TEST_F(MoveTest, CopyKeepsBytesStampsAndModeAndDeletesTheSources) {
  Pair("x.tic", "X.ZIP", 3 * 12288 + 5);
  SetWriteTime(In("X.ZIP"), 1700000000, 987654321);
  chmod(In("X.ZIP").c_str(), 0640);
  const std::string bytes = dir_.Read("in/X.ZIP");
  const std::string ticket = dir_.Read("in/x.tic");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
  EXPECT_EQ(dir_.Read("out/x.tic"), ticket);
  struct stat st = StatOf(Out("X.ZIP"));
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
  EXPECT_FALSE(dir_.Exists("in/x.tic"));
  EXPECT_NE(r.out.find("Moving IN\\X.ZIP to OUT\\X.ZIP"), std::string::npos);
  EXPECT_EQ(r.out.find("Renaming "), std::string::npos);
}

TEST_F(MoveTest, TheDataFileIsFoundInAnyCaseAndWithTrailingBlanks) {
  dir_.Make("in/a.tic", "File readme.txt   \r\n");
  dir_.Make("in/README.TXT", "data");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/README.TXT"), "data");  // the copy keeps its source's spelling
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
}

TEST_F(MoveTest, UnsafeOrUnusableDataFileNamesArePassedOver) {
  dir_.MakeDir("in/sub");
  dir_.Make("in/sub/x", "inside");
  dir_.Make("secret", "outside");
  dir_.MakeDir("in/ADIR");
  ASSERT_EQ(mkfifo(In("PIPE").c_str(), 0644), 0);
  ASSERT_EQ(symlink("../secret", In("LINK").c_str()), 0);
  const char* names[] = {"../secret", "..\\secret", "/etc/passwd", "C:x", "sub/x", ".", "..",
                         "ADIR", "PIPE", "LINK", "*.*", "T11.TIC"};  // the last names itself
  int i = 0;
  for (const char* name : names) dir_.Make("in/t" + std::to_string(i++) + ".tic", "File " + std::string(name) + "\r\n");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (int k = 0; k < i; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_TRUE(dir_.Exists("in/t" + std::to_string(k) + ".tic"));
    EXPECT_NE(r.err.find("t" + std::to_string(k) + ".tic: names"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir_.Read("secret"), "outside");
  EXPECT_EQ(dir_.Read("in/sub/x"), "inside");
  EXPECT_TRUE(dir_.Exists("in/PIPE"));
  EXPECT_TRUE(dir_.Exists("in/LINK"));
  EXPECT_FALSE(dir_.Exists("out/secret"));
  EXPECT_FALSE(dir_.Exists("out/x"));
}

// "*.TI?" lists a data file PIC.TIF as a ticket too. Listed before its
// ticket, it is scanned and passed over (no "File " line, and no text, so
// no warning either); listed after, it
// has already gone to TODIR with its ticket. Either way the run goes on.
TEST_F(MoveTest, ADataFileTheListingTakesForATicketIsMovedOnceAndTheRunGoesOn) {
  for (bool ticket_first : {true, false}) {
    SCOPED_TRACE(ticket_first ? "ticket listed first" : "data file listed first");
    Pair("a.tic", "PIC.TIF");
    Pair("b.tic", "B.ZIP");
    SetWriteTime(In("a.tic"), ticket_first ? 1600000000 : 1600000002, 0);
    SetWriteTime(In("PIC.TIF"), 1600000001, 0);
    SetWriteTime(In("b.tic"), 1600000003, 0);
    for (bool copy : {false, true}) {
      SCOPED_TRACE(copy ? "copy" : "rename");
      const std::string image = dir_.Read("in/PIC.TIF");
      ProgramResult r = copy ? RunCopy() : RunRename();
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(dir_.Read("out/PIC.TIF"), image);
      for (const char* name : {"a.tic", "b.tic", "B.ZIP"}) EXPECT_TRUE(dir_.Exists(std::string("out/") + name)) << name;
      EXPECT_TRUE(std::filesystem::is_empty(In()));
      // Listed first, the image is no ticket to warn about.
      if (ticket_first)
        EXPECT_NE(r.err.find("as the data file of a.tic"), std::string::npos) << r.err;
      else
        EXPECT_EQ(r.err.find("PIC.TIF"), std::string::npos) << r.err;
      if (copy) break;
      // Back to FROMDIR for the copy, with the same times.
      for (const char* name : {"a.tic", "PIC.TIF", "b.tic", "B.ZIP"})
        ASSERT_EQ(rename(Out(name).c_str(), In(name).c_str()), 0);
    }
    for (const char* name : {"a.tic", "PIC.TIF", "b.tic", "B.ZIP"}) unlink(Out(name).c_str());
  }
}

// A ticket that names another ticket as its data file: the other ticket
// moves with its own data file, the first stays, with a warning.
TEST_F(MoveTest, ATicketNamingAnotherTicketLeavesThatTicketItsPair) {
  for (bool naming_first : {true, false}) {
    SCOPED_TRACE(naming_first ? "the naming ticket first" : "the named ticket first");
    dir_.Make("in/a.tic", TicketText("b.tic"));
    Pair("b.tic", "B.ZIP");
    SetWriteTime(In("a.tic"), naming_first ? 1600000000 : 1600000002, 0);
    SetWriteTime(In("b.tic"), 1600000001, 0);
    ProgramResult r = RunRename();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(dir_.Exists("out/b.tic"));
    EXPECT_TRUE(dir_.Exists("out/B.ZIP"));
    EXPECT_TRUE(dir_.Exists("in/a.tic"));
    EXPECT_FALSE(dir_.Exists("out/a.tic"));
    if (naming_first) {
      EXPECT_NE(r.err.find("a.tic: names \"b.tic\", which is another ticket"), std::string::npos) << r.err;
    }
    for (const char* name : {"in/a.tic", "out/b.tic", "out/B.ZIP"}) unlink(dir_.At(name).c_str());
  }
}

TEST_F(MoveTest, ATakenRenameDestinationEndsTheRunWithThePairTogether) {
  for (const char* taken : {"x.tic", "X.TIC", "X.ZIP", "x.zip"}) {
    SCOPED_TRACE(taken);
    Pair("x.tic", "X.ZIP");
    dir_.Make(std::string("out/") + taken, "older");
    ProgramResult r = RunRename();
    EXPECT_EQ(r.exit_status, 58) << r.err;
    EXPECT_TRUE(dir_.Exists("in/x.tic"));
    EXPECT_TRUE(dir_.Exists("in/X.ZIP"));
    EXPECT_EQ(dir_.Read(std::string("out/") + taken), "older");
    unlink(Out(taken).c_str());
  }
}

TEST_F(MoveTest, AnExistingCopyDestinationIsReplaced) {
  Pair("x.tic", "X.ZIP", 20000);
  dir_.Make("out/X.ZIP", "older");
  const std::string bytes = dir_.Read("in/X.ZIP");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
}

TEST_F(MoveTest, ReadOnlyFilesEndTheRunBeforeAnythingIsCopied) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"read-only data file", "in/X.ZIP"},
                        {"read-only ticket", "in/x.tic"},
                        {"read-only destination", "out/X.ZIP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair("x.tic", "X.ZIP");
    if (!dir_.Exists(c.path)) dir_.Make(c.path, "older");
    chmod(dir_.At(c.path).c_str(), 0444);
    ProgramResult r = RunCopy();
    EXPECT_EQ(r.exit_status, 70) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_TRUE(dir_.Exists("in/x.tic"));
    EXPECT_TRUE(dir_.Exists("in/X.ZIP"));
    EXPECT_FALSE(dir_.Exists("out/x.tic"));
    chmod(dir_.At(c.path).c_str(), 0644);
    unlink(Out("X.ZIP").c_str());
  }
}

TEST_F(MoveTest, AOneCharacterSourceDirectoryStillCopies) {
  // "X" against "X\OUT": their first two characters differ, yet every path
  // begins with "X\": the pair is still copied and deleted.
  dir_.MakeDir("X/OUT");
  dir_.Make("X/x.tic", TicketText("X.ZIP"));
  dir_.Make("X/X.ZIP", "data");
  ProgramResult r = Run({"X", "X\\OUT"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("X/OUT/x.tic"));
  EXPECT_EQ(dir_.Read("X/OUT/X.ZIP"), "data");
  EXPECT_FALSE(dir_.Exists("X/x.tic"));
  EXPECT_FALSE(dir_.Exists("X/X.ZIP"));
}

// A small tmpfs as TODIR, where the test may mount one.
class OtherFileSystem : public Scenario {
 protected:
  void SetUp() override {
    mount_ = dir_.MakeDir("mnt");
    if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
  }
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(OtherFileSystem, ARenameAcrossFileSystemsCopiesInstead) {
  Pair("x.tic", "X.ZIP", 30000);
  const std::string bytes = dir_.Read("in/X.ZIP");
  ASSERT_NE(StatOf(In()).st_dev, StatOf(mount_).st_dev);
  ProgramResult r = Run({In(), mount_});  // both begin with "/t": TEMP 1
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(ReadFile(mount_ + "/X.ZIP"), bytes);
  EXPECT_TRUE(PathExists(mount_ + "/x.tic"));
  EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
  EXPECT_NE(r.out.find("Moving "), std::string::npos);
}

TEST_F(OtherFileSystem, AFullDiskEndsTheRunWithNothingPartialLeft) {
  Pair("a.tic", "A.ZIP", 100000);
  Pair("b.tic", "B.ZIP", 2000000);  // more than the disk holds
  Pair("c.tic", "C.ZIP", 1000);
  ProgramResult r = Run({In(), mount_});
  EXPECT_EQ(r.exit_status, 61) << r.err;
  EXPECT_NE(r.err.find("Disk full"), std::string::npos) << r.err;
  EXPECT_TRUE(PathExists(mount_ + "/A.ZIP"));
  EXPECT_TRUE(PathExists(mount_ + "/a.tic"));
  EXPECT_FALSE(PathExists(mount_ + "/B.ZIP"));
  EXPECT_FALSE(PathExists(mount_ + "/b.tic"));
  EXPECT_TRUE(dir_.Exists("in/b.tic"));
  EXPECT_EQ(dir_.Read("in/B.ZIP").size(), 2000000u);
  EXPECT_TRUE(dir_.Exists("in/c.tic"));
  // Nothing else stands on the disk: no partial file, no temporary copy.
  int entries = 0;
  if (DIR* d = opendir(mount_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
    closedir(d);
  }
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace vostrel

namespace vostrel {
namespace {

// A rename run moves a pair by second names (hard links) and removes the old
// names last; a kill can leave any of these states, which the next run
// finishes.
TEST_F(MoveTest, TheNextRunFinishesAPairAKillLeftUnderTwoNames) {
  struct Case {
    const char* name;
    bool data_linked, ticket_linked, data_old_name_removed;
  };
  const Case cases[] = {{"data file under both names", true, false, false},
                        {"both files under both names", true, true, false},
                        {"ticket under both names, data file moved", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair("x.tic", "X.ZIP", 7000);
    const std::string data = dir_.Read("in/X.ZIP"), ticket = dir_.Read("in/x.tic");
    if (c.data_linked) {
      ASSERT_EQ(link(In("X.ZIP").c_str(), Out("X.ZIP").c_str()), 0);
    }
    if (c.ticket_linked) {
      ASSERT_EQ(link(In("x.tic").c_str(), Out("x.tic").c_str()), 0);
    }
    if (c.data_old_name_removed) {
      ASSERT_EQ(unlink(In("X.ZIP").c_str()), 0);
    }
    ProgramResult r = RunRename();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(dir_.Exists("in/x.tic"));
    EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
    EXPECT_EQ(dir_.Read("out/X.ZIP"), data);
    EXPECT_EQ(dir_.Read("out/x.tic"), ticket);
    EXPECT_EQ(StatOf(Out("X.ZIP")).st_nlink, 1u);
    unlink(Out("X.ZIP").c_str());
    unlink(Out("x.tic").c_str());
  }
}

}  // namespace
}  // namespace vostrel
