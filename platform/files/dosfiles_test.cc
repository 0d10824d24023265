// File numbers, opening, finding names, deleting and renaming, against real
// temporary directories.
#include "platform/files/dosfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// Each test gets its own temporary directory, fake host and DosFiles with no command-line
// arguments. Members are destroyed in reverse order, so `dos` must stay last: its destructor
// closes files through `host`, which must still exist then, and does so before `tmp` goes.
class DosFilesTest : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) { return tmp.At(relative); }
  // An ASSERT in a helper ends only the helper, so a test goes on after a failure here, with the
  // failure recorded.
  void MakeReadOnly(const std::string& relative) { ASSERT_TRUE(SetMode(At(relative), 0444)); }

  TempDir tmp;
  FakeHost host;
  DosFiles dos{host, {}};
};

// Arguments are joined with one blank each. In the second case the joined text is three blanks and
// then "a  b": the leading blanks go, while the two in the middle stay, one from "a " itself and
// one from the join. A CR ends the tail for good, so the later argument "y" is lost too.
TEST(CommandTail, JoinedFromFirstNonBlankRaisedUpToCr) {
  FakeHost host;
  EXPECT_EQ("C:\\FIDO\\IN D:\\OUT", DosFiles(host, {"c:\\fido\\in", "d:\\out"}).CommandTail());
  EXPECT_EQ("A  B", DosFiles(host, {"", " ", "a ", "b"}).CommandTail());
  EXPECT_EQ("X", DosFiles(host, {"x\rrest", "y"}).CommandTail());
  // Only ASCII letters are raised; the byte E4 passes unchanged. The literals are split because A
  // is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ("\xE4" "A", DosFiles(host, {"\xE4" "a"}).CommandTail());
  EXPECT_EQ("", DosFiles(host, {}).CommandTail());
}

// A stored stamp counts as kept if it equals the written one or is that one rounded up or down to
// a step listed here. Merely being close is not enough: one nanosecond off is a different stamp.
TEST(StampKeptAs, TheStampOrItsRoundingsToACoarserStep) {
  const FileStamp written{1700000001, 234567891};
  struct Case {
    FileStamp stored;
    bool kept;
  } cases[] = {
      {{1700000001, 234567891}, true},   // nanoseconds kept
      {{1700000001, 234567800}, true},   // 100 ns, down
      {{1700000001, 234567900}, true},   // 100 ns, up
      {{1700000001, 230000000}, true},   // 10 ms
      {{1700000001, 0}, true},           // a second, down
      {{1700000002, 0}, true},           // a second, up (and 2 s, up)
      {{1700000000, 0}, true},           // 2 s, down
      {{1700000003, 0}, false},          // more than a step away
      {{1699999998, 0}, false},
      {{1700000001, 234567892}, false},  // a fine stamp that differs
      {{1700000001, 234567000}, false},  // a step of 1 us is none a file system keeps
      {{1700000002, 234567891}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored.sec) + "." + std::to_string(c.stored.nsec));
    EXPECT_EQ(c.kept, StampKeptAs(written, c.stored));
  }
  // The time is -2.5 s, so the even second below it is -4. Arithmetic that rounds towards zero
  // would give -2 and miss this case.
  EXPECT_TRUE(StampKeptAs({-3, 500000000}, {-4, 0}));  // before 1970, a 2 s step down
}

// Numbers run from 1 to 255. The test takes some out of order, tries the values just outside the
// range, then fills the whole range and empties it again.
TEST_F(DosFilesTest, FileNumbers) {
  std::string a = tmp.Make("a", "1");
  EXPECT_EQ(1, dos.FreeFileNumber());
  dos.OpenBinary(a, 1);
  dos.OpenBinary(a, 3);  // one file may be open on two numbers
  // 1 and 3 are in use, so the gap at 2 is given out before 4.
  EXPECT_EQ(2, dos.FreeFileNumber());
  EXPECT_TRUE(dos.IsOpen(3));
  EXPECT_FALSE(dos.IsOpen(256));

  // A number in use is refused by all three ways of opening, whatever mode holds it now.
  EXPECT_EQ(Err::FileAlreadyOpen, ErrorOf([&] { dos.OpenBinary(a, 1); }));
  EXPECT_EQ(Err::FileAlreadyOpen, ErrorOf([&] { dos.OpenInput(a, 3); }));
  EXPECT_EQ(Err::FileAlreadyOpen, ErrorOf([&] { dos.OpenTemp(a, 3); }));
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.OpenBinary(a, 0); }));
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.OpenBinary(a, 256); }));
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.FileLength(2); }));
  // Closing is forgiving only within the range: -1 is an error, while 2, valid but not open, is
  // passed over.
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.CloseFile(-1); }));
  EXPECT_EQ(kNoError, ErrorOf([&] { dos.CloseFile(2); }));  // not open: ignored

  dos.CloseFile(1);
  EXPECT_EQ(1, dos.FreeFileNumber());
  // Number 3 is still open from above, and opening on it again would raise an error, hence the
  // check.
  for (int n = 1; n <= DosFiles::kHighestFileNumber; ++n)
    if (!dos.IsOpen(n)) dos.OpenBinary(a, n);
  EXPECT_EQ(Err::TooManyFiles, ErrorOf([&] { dos.FreeFileNumber(); }));
  dos.CloseAll();
  EXPECT_EQ(1, dos.FreeFileNumber());
  // The host's own list of open paths shows that the files were really closed, not just forgotten
  // by their numbers.
  EXPECT_TRUE(host.OpenPaths().empty());
}

TEST_F(DosFilesTest, OpenBinaryCreatesReadsOnlyWhenReadOnly) {
  dos.OpenBinary(At("new.zip"), 7);
  EXPECT_TRUE(tmp.Exists("new.zip"));
  EXPECT_EQ(0, dos.FileLength(7));
  dos.CloseFile(7);

  tmp.Make("ro.zip", "data");
  MakeReadOnly("ro.zip");
  // The file is found in another case and cannot be opened for writing, so OpenBinary falls back
  // to reading. The refusal then comes at WriteBlock, not at the open.
  dos.OpenBinary(At("RO.ZIP"), 7);
  char buffer[4];
  dos.ReadBlock(7, buffer, 4);
  EXPECT_EQ("data", std::string(buffer, 4));
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { dos.WriteBlock(7, "x", 1); }));
  EXPECT_EQ("data", tmp.Read("ro.zip"));
}

// Each row gives the error of both ways to open. They differ only for the absent file in an
// existing directory, which OpenInput reports and OpenBinary creates.
TEST_F(DosFilesTest, OpenRefusals) {
  tmp.MakeDir("sub");
  if (!MakeFifo(At("fifo.tic"))) GTEST_SKIP() << "this host has no FIFOs";
  ASSERT_TRUE(MakeSymlink("target", At("link.tic")));
  // The link's target exists by the time the cases run, so the link is refused for being a link
  // and not for being broken.
  tmp.Make("target", "x");
  struct Case {
    std::string path;
    Err input;   // OpenInput
    Err binary;  // OpenBinary
  };
  const Case cases[] = {
      {At("absent.tic"), Err::FileNotFound, kNoError},
      {At("nodir/x.tic"), Err::PathNotFound, Err::PathNotFound},
      {At("target/x.tic"), Err::PathNotFound, Err::PathNotFound},  // a file on the way
      {At("sub"), Err::PathFileAccessError, Err::PathFileAccessError},
      {At("sub") + "\\", Err::PathFileAccessError, Err::PathFileAccessError},
      {At("fifo.tic"), Err::PathFileAccessError, Err::PathFileAccessError},  // and no hang
      {At("link.tic"), Err::PathFileAccessError, Err::PathFileAccessError},
      {"/dev/null", Err::PathFileAccessError, Err::PathFileAccessError},
      {At("*.tic"), Err::BadFileName, Err::BadFileName},
      {At("s?b/x"), Err::BadFileName, Err::BadFileName},
      {"C:\\IN\\X.TIC", Err::PathNotFound, Err::PathNotFound},
      {At(std::string(300, 'n')), Err::BadFileName, Err::BadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.input, ErrorOf([&] { dos.OpenInput(c.path, 2); }));
    // Closing a number that is not open is ignored, so the loop can close after each try without
    // asking whether it succeeded.
    dos.CloseFile(2);
    EXPECT_EQ(c.binary, ErrorOf([&] { dos.OpenBinary(c.path, 7); }));
    dos.CloseFile(7);
  }
  // A refused open must not leave a descriptor behind on the host.
  EXPECT_TRUE(host.OpenPaths().empty());
}

// An exact spelling wins; failing that, a single entry that matches without regard to case is
// taken; two or more such entries make the name ambiguous and raise BadFileName. The rule holds
// for directories on the way as well as for the last name.
TEST_F(DosFilesTest, NamesFoundWithoutRegardToCase) {
  if (!CaseTwinsPossible())
    GTEST_SKIP() << "two names that differ only in case cannot both stand on a host that folds case";
  tmp.Make("in/x.tic", "ticket");
  tmp.Make("in/Mixed.Zip", "data");
  tmp.Make("in/both.zip", "lower");
  tmp.Make("in/BOTH.ZIP", "upper");
  tmp.Make("in/twice.zip", "t1");
  tmp.Make("in/TWICE.zip", "t2");
  tmp.MakeDir("In");  // a second directory that differs from "in" in case only
  struct Case {
    std::string path;
    Err error;
    const char* host_name;  // what Inspect finds
  };
  const Case cases[] = {
      {At("in/x.tic"), kNoError, "in/x.tic"},
      {At("IN/X.TIC"), Err::BadFileName, ""},         // "IN" matches both "in" and "In"
      {At("in\\MIXED.ZIP"), kNoError, "in/Mixed.Zip"},
      {At("in/mixed.zip   "), kNoError, "in/Mixed.Zip"},  // trailing blanks dropped
      {At("in/both.zip"), kNoError, "in/both.zip"},    // the exact spelling wins
      {At("in/BOTH.ZIP"), kNoError, "in/BOTH.ZIP"},
      {At("in/Both.Zip"), Err::BadFileName, ""},       // two entries match only ignoring case
      {At("in/TWICE.ZIP"), Err::BadFileName, ""},
      {At("in//x.tic"), kNoError, "in/x.tic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileInfo info;
    EXPECT_EQ(c.error, ErrorOf([&] { info = dos.Inspect(c.path); }));
    // The lambda leaves `info` unset when Inspect raises an error, so the path is compared only
    // for the rows that succeed.
    if (c.error == kNoError) {
      EXPECT_EQ(At(c.host_name), info.host_path);
    }
  }
}

TEST_F(DosFilesTest, UpperCasedDirectoriesAreFoundFromTheRootDown) {
  // The logic upper-cases whole directory paths.
  tmp.Make("fido/inbound/x.tic", "File X.ZIP\r\n");
  // The whole path is raised, including the directories above the temporary one, so each part from
  // the root down has to be matched without regard to case.
  std::string upper = tmp.Path();
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  dos.OpenInput(upper + "\\FIDO\\INBOUND\\x.tic", 2);
  EXPECT_EQ("File X.ZIP", dos.ReadLine(2));
}

// The kind is that of the entry itself: a link is reported as a link although it points to the
// regular file "f".
TEST_F(DosFilesTest, FileInfoKinds) {
  tmp.Make("f", "12345");
  tmp.Make("ro", "");
  MakeReadOnly("ro");
  tmp.MakeDir("d");
  ASSERT_TRUE(MakeSymlink("f", At("l")));
  if (!MakeFifo(At("p"))) GTEST_SKIP() << "this host has no FIFOs";
  struct Case {
    const char* name;
    FileInfo::Kind kind;
  };
  const Case cases[] = {
      {"f", FileInfo::Kind::Regular}, {"D", FileInfo::Kind::Directory},
      {"l", FileInfo::Kind::Link},    {"p", FileInfo::Kind::Other},
      {"gone", FileInfo::Kind::Absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kind, dos.Inspect(At(c.name)).kind);
  }
  EXPECT_EQ(5, dos.Inspect(At("F")).size);
  EXPECT_FALSE(dos.Inspect(At("f")).read_only);
  EXPECT_TRUE(dos.Inspect(At("ro")).read_only);
  // An absent file in an existing directory is an answer, with an empty host path; a missing
  // directory is an error.
  EXPECT_EQ("", dos.Inspect(At("gone")).host_path);
  EXPECT_FALSE(tmp.Exists("gone"));  // looking creates nothing
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.Inspect(At("nodir/x")); }));
}

// Files are compared by identity, so a hard link and a path through ".." both count as the same
// file.
TEST_F(DosFilesTest, SameFileAndNameTaken) {
  tmp.Make("in/x.tic", "");
  tmp.Make("in/y.tic", "");
  ASSERT_TRUE(MakeHardLink(At("in/x.tic"), At("in/hard.tic")));
  EXPECT_TRUE(dos.SameFile(At("in/x.tic"), At("IN/X.TIC")));
  EXPECT_TRUE(dos.SameFile(At("in/x.tic"), At("in/hard.tic")));
  EXPECT_TRUE(dos.SameFile(At("in/x.tic"), At("in/../in/x.tic")));
  EXPECT_FALSE(dos.SameFile(At("in/x.tic"), At("in/y.tic")));
  EXPECT_FALSE(dos.SameFile(At("in/x.tic"), At("in/z.tic")));
  // Two equal names are still not the same file when nothing stands there, because there is no
  // identity to compare.
  EXPECT_FALSE(dos.SameFile(At("in/z.tic"), At("in/z.tic")));
  // There is no directory "out". SameFile and NameTaken answer false for it, where Inspect would
  // raise PathNotFound.
  EXPECT_FALSE(dos.SameFile(At("in/x.tic"), At("out/x.tic")));

  EXPECT_TRUE(dos.NameTaken(At("in/X.TIC")));
  EXPECT_TRUE(dos.NameTaken(At("IN/x.tic")));
  EXPECT_FALSE(dos.NameTaken(At("in/x.tick")));
  EXPECT_FALSE(dos.NameTaken(At("out/x.tic")));
}

// Case is ignored in the directory and in the pattern. Names that start with a dot and directories
// are left alone even when their names fit, and "c.tick" is one letter too long for ".ti?".
TEST_F(DosFilesTest, DeleteOneOrByWildcard) {
  tmp.Make("in/a.tic");
  tmp.Make("in/B.TIC");
  tmp.Make("in/c.tick");
  tmp.Make("in/.hidden.tic");
  tmp.MakeDir("in/dir.tic");
  dos.Delete(At("IN/*.ti?"));
  EXPECT_FALSE(tmp.Exists("in/a.tic"));
  EXPECT_FALSE(tmp.Exists("in/B.TIC"));
  EXPECT_TRUE(tmp.Exists("in/c.tick"));
  EXPECT_TRUE(tmp.Exists("in/.hidden.tic"));
  EXPECT_TRUE(tmp.Exists("in/dir.tic"));
  // The hidden file and the directory still stand, but neither counts as a match, so the second
  // call finds nothing.
  EXPECT_EQ(Err::FileNotFound, ErrorOf([&] { dos.Delete(At("in/*.ti?")); }));

  tmp.Make("ticinfo.dat", "");
  dos.Delete(At("TICINFO.DAT"));
  EXPECT_FALSE(tmp.Exists("ticinfo.dat"));
}

// Each refusal has its own error: read-only, open here, absent, missing directory, a directory as
// target, and a wildcard in the directory part.
TEST_F(DosFilesTest, DeleteRefusals) {
  tmp.Make("ro.zip");
  MakeReadOnly("ro.zip");
  tmp.Make("open.zip");
  tmp.Make("w/a.zip");
  tmp.Make("w/b.zip");
  tmp.MakeDir("d");
  MakeReadOnly("w/b.zip");
  dos.OpenBinary(At("open.zip"), 7);
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { dos.Delete(At("ro.zip")); }));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Delete(At("OPEN.ZIP")); }));
  EXPECT_EQ(Err::FileNotFound, ErrorOf([&] { dos.Delete(At("gone.zip")); }));
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.Delete(At("nodir/x.zip")); }));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Delete(At("d")); }));
  EXPECT_EQ(Err::BadFileName, ErrorOf([&] { dos.Delete(At("*/x.zip")); }));
  // One refused match keeps every match.
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { dos.Delete(At("w/*.zip")); }));
  // "a.zip" could have been deleted by itself. It survives because all matches are checked before
  // the first is removed.
  EXPECT_TRUE(tmp.Exists("w/a.zip"));
  EXPECT_TRUE(tmp.Exists("ro.zip"));
  EXPECT_TRUE(tmp.Exists("open.zip"));
}

// Number 2 holds "in/x.tic". Its other spelling, its hard link and a wildcard that covers both
// names all lead to the same identity, so each is refused.
TEST_F(DosFilesTest, OpenHereIsJudgedByTheFileNotItsName) {
  tmp.Make("in/x.tic", "t");
  ASSERT_TRUE(MakeHardLink(At("in/x.tic"), At("in/other.tic")));
  tmp.MakeDir("out");
  dos.OpenInput(At("in/x.tic"), 2);
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Rename(At("IN/X.TIC"), At("out/x.tic")); }));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Delete(At("in/OTHER.tic")); }));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Delete(At("in/*.tic")); }));
  dos.CloseFile(2);
  // The same rename goes through once the number is closed, so the open file was the only
  // obstacle.
  dos.Rename(At("IN/X.TIC"), At("out/x.tic"));
  EXPECT_TRUE(tmp.Exists("out/x.tic"));
}

// A target name held in any case blocks the rename, even when the holder is the source itself. The
// checks after the loop show that the refused calls moved and overwrote nothing.
TEST_F(DosFilesTest, RenameNeverReplaces) {
  tmp.Make("in/x.tic", "new");
  tmp.Make("in/y.tic", "y");
  tmp.Make("out/X.TIC", "old");
  tmp.MakeDir("out2");
  struct Case {
    std::string from, to;
    Err error;
  };
  const Case cases[] = {
      {At("in/x.tic"), At("out/x.tic"), Err::FileAlreadyExists},  // held in another case
      {At("in/x.tic"), At("OUT/X.TIC"), Err::FileAlreadyExists},
      {At("in/x.tic"), At("in/X.TIC"), Err::FileAlreadyExists},   // itself, in another case
      {At("in/x.tic"), At("in/y.tic"), Err::FileAlreadyExists},
      {At("in/gone.tic"), At("out2/gone.tic"), Err::FileNotFound},
      {At("in/x.tic"), At("nodir/x.tic"), Err::PathNotFound},
      {At("nodir/x.tic"), At("out2/x.tic"), Err::PathNotFound},
      {At("in/*.tic"), At("out2/x.tic"), Err::BadFileName},
      {At("in/x.tic"), At("out2/*.tic"), Err::BadFileName},
      {"C:\\IN\\X.TIC", At("out2/x.tic"), Err::PathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(c.error, ErrorOf([&] { dos.Rename(c.from, c.to); }));
  }
  EXPECT_EQ("new", tmp.Read("in/x.tic"));
  EXPECT_EQ("old", tmp.Read("out/X.TIC"));
}

// "X.TIC" differs from the source "x.tic" in case only, so the file arrives as "x.tic".
// "renamed.ZIP  " is a different name, so it is used as given, less its trailing blanks.
TEST_F(DosFilesTest, RenameKeepsTheSourceSpellingWhenOnlyCaseDiffers) {
  tmp.Make("in/x.tic", "t");
  tmp.Make("in/data.zip", "d");
  tmp.MakeDir("out");
  dos.Rename(At("IN\\x.tic"), At("OUT\\X.TIC"));
  dos.Rename(At("in/DATA.ZIP"), At("out/renamed.ZIP  "));
  EXPECT_EQ("t", tmp.Read("out/x.tic"));
  EXPECT_EQ("d", tmp.Read("out/renamed.ZIP"));
  EXPECT_FALSE(tmp.Exists("in/x.tic"));
  // The lookups kept up with the moves.
  EXPECT_TRUE(dos.NameTaken(At("out/X.TIC")));
  // The source directory was listed for the first lookup, so the moved name has to leave that
  // listing as well.
  EXPECT_FALSE(dos.NameTaken(At("in/X.TIC")));
  EXPECT_EQ(FileInfo::Kind::Absent, dos.Inspect(At("IN/X.TIC")).kind);
}

// Creating, deleting and committing a temporary copy each change "out" after it was listed. Every
// lookup that follows uses a spelling other than the one on disk, so it depends on the listing
// being kept up to date.
TEST_F(DosFilesTest, CacheFollowsTheProgramsOwnChanges) {
  tmp.MakeDir("out");
  EXPECT_FALSE(dos.NameTaken(At("out/A.ZIP")));  // lists "out" while it is empty
  dos.OpenBinary(At("out/a.zip"), 7);           // created by the program
  dos.CloseFile(7);
  EXPECT_TRUE(dos.NameTaken(At("out/A.ZIP")));
  dos.Delete(At("out/A.ZIP"));
  EXPECT_FALSE(dos.NameTaken(At("out/A.ZIP")));
  dos.OpenTemp(At("out/B.ZIP"), 3);
  dos.OpenBinary(At("out/mode"), 4);
  // The committed file takes the spelling given here, "b.zip", not the "B.ZIP" given to OpenTemp.
  dos.CommitTemp(3, 4, At("out/b.zip"));
  EXPECT_TRUE(dos.NameTaken(At("out/B.ZIP")));
  EXPECT_EQ(At("out/b.zip"), dos.Inspect(At("out/B.ZIP")).host_path);
}

// Renaming 50 files must not cost 50 listings. The program's own renames have to be carried into
// the cached listings instead of discarding them.
TEST_F(DosFilesTest, ManyLookupsListADirectoryOnce) {
  if (!CaseTwinsPossible()) GTEST_SKIP() << "a host that folds case finds a name without a listing";
  for (int i = 0; i < 50; ++i) tmp.Make("in/t" + std::to_string(i) + ".tic", "");
  tmp.MakeDir("out");
  // The counts start here, so they cover the renames alone.
  host.ResetCalls();
  for (int i = 0; i < 50; ++i) {
    std::string name = "T" + std::to_string(i) + ".TIC";
    dos.Rename(tmp.Path() + "\\IN\\" + name, tmp.Path() + "\\OUT\\" + name);
  }
  EXPECT_EQ(3, host.Calls(HostCall::ListDir));  // "in" and "out" and their parent, once each
  EXPECT_EQ(50, host.Calls(HostCall::RenameNoReplace));
  // The requested name was "T49.TIC"; the source spelling is kept, as it differs only in case.
  EXPECT_TRUE(tmp.Exists("out/t49.tic"));
}

TEST_F(DosFilesTest, AFileMadeJustBeforeTheProgramsOwnChangeIsFoundByItsName) {
  tmp.MakeDir("out");
  EXPECT_FALSE(dos.NameTaken(At("out/A.ZIP")));  // "out" is listed now
  // Another process puts a file there after the program's last look and
  // before its own change, whose time stamp then covers the other's.
  host.BeforeNext(HostCall::Open, [&] { tmp.Make("out/X.ZIP", "arrived"); });
  dos.OpenBinary(At("out/mine"), 7);
  dos.CloseFile(7);
  // The name is asked for exactly as it stands on disk, so it must be found even though the
  // listing lacks it and the directory's time stamp gives no hint.
  EXPECT_EQ(FileInfo::Kind::Regular, dos.Inspect(At("out/X.ZIP")).kind);
  EXPECT_TRUE(dos.NameTaken(At("out/X.ZIP")));
}

TEST_F(DosFilesTest, AnEntryGoneBehindTheCachesBackIsLookedUpAgain) {
  if (!CaseTwinsPossible()) GTEST_SKIP() << "a host that folds case keeps no listing to go stale";
  tmp.Make("in/Late.zip", "1");
  EXPECT_TRUE(dos.NameTaken(At("in/LATE.ZIP")));
  // This calls the C library directly, so the cache is not told. The listing still says
  // "Late.zip", a name that no longer exists, and the lookup must list again to arrive at
  // "LATE.zip".
  ASSERT_EQ(0, rename(At("in/Late.zip").c_str(), At("in/LATE.zip").c_str()));
  EXPECT_EQ(At("in/LATE.zip"), dos.Inspect(At("in/late.ZIP")).host_path);
}

// Here the other process's file differs in case from the name asked for, so only a fresh listing
// can reveal it. Trusting the old one would let Rename or OpenBinary put a second "x.zip" beside
// it.
TEST_F(DosFilesTest, AFileMadeByAnotherProcessIsSeenDespiteTheCache) {
  tmp.MakeDir("out");
  EXPECT_FALSE(dos.NameTaken(At("out/x.zip")));  // "out" is listed now
  tmp.Make("out/X.ZIP", "arrived");               // as a mailer would, meanwhile
  EXPECT_TRUE(dos.NameTaken(At("out/x.zip")));
  tmp.Make("in/x.zip", "mine");
  EXPECT_EQ(Err::FileAlreadyExists, ErrorOf([&] { dos.Rename(At("in/x.zip"), At("out/x.zip")); }));
  dos.OpenBinary(At("out/x.zip"), 7);  // opens it, creates no second one
  // "arrived" has 7 bytes; a newly created file would have 0.
  EXPECT_EQ(7, dos.FileLength(7));
}

// ListFiles fills the listing, then both the program and another process change the directory
// before any name is looked up in it. The three lookups use other spellings, so they show that the
// new file is seen, the moved one is gone and the untouched one is still found.
TEST_F(DosFilesTest, AListingChangedBeforeItsFirstLookupIsListedAgain) {
  tmp.Make("in/a.tic", "1");
  tmp.Make("in/b.tic", "2");
  tmp.MakeDir("out");
  dos.ListFiles(At("in"), "*.TI?", At("TICINFO.DAT"));  // "in" is listed, not looked up in
  dos.Rename(At("in/a.tic"), At("out/a.tic"));
  tmp.Make("in/Late.Zip", "3");  // another process, meanwhile
  EXPECT_EQ(At("in/Late.Zip"), dos.Inspect(At("in/LATE.ZIP")).host_path);
  EXPECT_EQ(FileInfo::Kind::Absent, dos.Inspect(At("in/A.TIC")).kind);
  EXPECT_EQ(At("in/b.tic"), dos.Inspect(At("in/B.TIC")).host_path);
}

// The inner block ends the life of a second DosFiles on the same host, with one file open in each
// of three modes.
TEST_F(DosFilesTest, DestructorClosesEverythingAndDiscardsTemps) {
  tmp.Make("a", "1");
  {
    DosFiles files(host, {});
    files.OpenBinary(At("a"), 1);
    files.OpenInput(At("a"), 2);
    files.OpenTemp(At("b"), 3);
  }
  EXPECT_TRUE(host.OpenPaths().empty());
  EXPECT_FALSE(tmp.Exists("b"));
  // The iterator also returns hidden names, so a count of one proves that only "a" is left and no
  // temporary copy remains under a hidden name.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(tmp.Path()),
                              std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace vostrel
