// Whole runs of the built program: the command line, the listing, the end of
// a run and how it is reported.
#include "testing/scenario.h"

namespace vostrel {
namespace {

using RunTest = Scenario;

TEST_F(RunTest, FewerThanTwoWordsIsAUsageErrorThatTouchesNothing) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"in"}, {" ", "\t"}, {"in\t"}}) {
    SCOPED_TRACE(args.size());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vostrel [--log FILE] [--dry-run] [--check-crc] [--wait SECONDS] FROMDIR TODIR"), std::string::npos) << r.err;
    EXPECT_FALSE(Listed());
  }
}

TEST_F(RunTest, AWaitWithoutAWholeNumberOfSecondsIsAUsageErrorThatTouchesNothing) {
  Pair("a.tic", "A.ZIP");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : {Case{{"--wait"}, "vostrel: --wait needs a number of seconds"},
                        Case{{"--wait", "in", "out"}, "not \"in\""},
                        Case{{"--wait", "1.5", "in", "out"}, "not \"1.5\""},
                        Case{{"--wait=-1", "in", "out"}, "not \"-1\""},
                        Case{{"--wait=", "in", "out"}, "not \"\""},
                        Case{{"--wait", "1234567890", "in", "out"}, "(0 to 999999999)"},
                        Case{{"--wait", "5", "in"}, ""}}) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: vostrel [--log FILE] [--dry-run] [--check-crc] [--wait SECONDS] FROMDIR TODIR"), std::string::npos) << r.err;
    EXPECT_FALSE(Listed());
    EXPECT_TRUE(dir_.Exists("in/a.tic"));
  }
}

TEST_F(RunTest, HelpAndVersion) {
  ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("usage: vostrel [--log FILE] [--dry-run] [--check-crc] [--wait SECONDS] FROMDIR TODIR"), std::string::npos);
  EXPECT_NE(help.out.find("--wait SECONDS"), help.out.rfind("--wait SECONDS"));  // the option's own line
  ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("vostrel ") + VOSTREL_VERSION_TEXT + TextLineEnd());
}

TEST_F(RunTest, AnEmptyListingDrawsTheBannerAndDeletesTheListing) {
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Listed());
  // The plain stream: ten banner lines of 77 characters, CR LF ended.
  ASSERT_EQ(r.out.size(), 10u * 79u);
  EXPECT_EQ(r.out.substr(0, 79), std::string(77, ' ') + "\r\n");
  EXPECT_NE(r.out.find('\xDB'), std::string::npos);
}

TEST_F(RunTest, MovesCompletePairsAndLeavesTheRest) {
  Pair("a.tic", "A.ZIP");
  Pair("b.tic", "B.ZIP", 0);   // empty: may still be arriving
  Pair("c.tic", "C.ZIP", -1);  // absent
  dir_.Make("in/notes.txt", "not a ticket");
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
  EXPECT_TRUE(dir_.Exists("out/A.ZIP"));
  for (const char* stays : {"in/b.tic", "in/B.ZIP", "in/c.tic", "in/notes.txt"})
    EXPECT_TRUE(dir_.Exists(stays)) << stays;
  EXPECT_FALSE(dir_.Exists("in/C.ZIP"));  // looking never creates
  EXPECT_FALSE(Listed());
  EXPECT_NE(r.out.find("Atempting to move "), std::string::npos);
  EXPECT_NE(r.out.find("Renaming "), std::string::npos);
}

// The run lock's files as directories, which no run makes (a host that
// locks no directory itself, Win32, locks them): the run goes on without
// them, moves the pair and leaves them as they are.
TEST_F(RunTest, LockFilesThatAreDirectoriesStopNoRun) {
  Pair("a.tic", "A.ZIP");
  for (const char* dir : {"in/.vostrel-lock", "out/.vostrel-lock", "in/.vostrel-wait"}) dir_.MakeDir(dir);
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("out/a.tic") && dir_.Exists("out/A.ZIP"));
  EXPECT_EQ(SortedNames(In()), (std::vector<std::string>{".vostrel-lock", ".vostrel-wait"}));
  for (const char* dir : {"in/.vostrel-lock", "out/.vostrel-lock", "in/.vostrel-wait"})
    EXPECT_EQ(FileStat(dir_.At(dir)).kind, FileKind::Directory) << dir;
}

TEST_F(RunTest, ArgumentsAreUpperCasedAndFoundWithoutRegardToCase) {
  Pair("x.tic", "x.zip");
  dir_.MakeDir("Lower/Case");
  // "in\" ends in a backslash: the paths get a doubled separator, which is one.
  ProgramResult r = Run({"in\\", "lower/case", "three", "four"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("Lower/Case/x.tic"));
  EXPECT_TRUE(dir_.Exists("Lower/Case/x.zip"));
  EXPECT_NE(r.out.find("Atempting to move IN\\\\x.tic"), std::string::npos);
}

TEST_F(RunTest, FifteenWordsAreAcceptedAndASixteenthEndsTheRunBeforeDrawing) {
  std::vector<std::string> args = {In(), Out()};
  while (args.size() < 15) args.push_back("w");
  EXPECT_EQ(Run(args).exit_status, 0);
  args.push_back("w16");
  ProgramResult r = Run(args);
  EXPECT_EQ(r.exit_status, 9);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("(error 9"), std::string::npos) << r.err;
}

TEST_F(RunTest, AMissingSourceDirectoryIsReported) {
  ProgramResult r = Run({dir_.At("nowhere"), Out()});
  EXPECT_EQ(r.exit_status, 76) << r.err;
  EXPECT_EQ(r.err.rfind("vostrel: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;  // as typed, not raised
  EXPECT_EQ(r.err.find("NOWHERE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(error 76, Path not found)"), std::string::npos) << r.err;
}

TEST_F(RunTest, ADriveLetterNamesNoDriveHere) {
  ProgramResult r = Run({"C:\\FIDO\\IN", Out()});
  EXPECT_EQ(r.exit_status, 76) << r.err;
}

TEST_F(RunTest, AFailureIsReportedWithTheErrorsNumber) {
  Pair("a.tic", "A.ZIP");
  dir_.Make("out/a.zip", "an older file");  // taken, in another case
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 58);
  EXPECT_NE(r.err.find("(error 58, File already exists)"), std::string::npos) << r.err;
  EXPECT_TRUE(dir_.Exists("in/a.tic"));
  EXPECT_TRUE(dir_.Exists("in/A.ZIP"));
  EXPECT_EQ(dir_.Read("out/a.zip"), "an older file");
  EXPECT_TRUE(Listed());
}

TEST_F(RunTest, ATicketWithoutADataFileNameIsPassedOverWithAWarning) {
  dir_.Make("in/a.tic", "Area X\r\nDesc no file line\r\n");
  dir_.Make("in/b.tic", "File \r\n");
  Pair("c.tic", "C.ZIP");
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("in/a.tic"));
  EXPECT_TRUE(dir_.Exists("in/b.tic"));
  EXPECT_TRUE(dir_.Exists("out/c.tic"));
  EXPECT_NE(r.err.find("a.tic: names no data file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b.tic: names no data file"), std::string::npos) << r.err;
}

// The warnings a sysop can act on: a name cut to 12 characters that finds
// nothing is told whole, once a run; a data file that only has a ticket's
// name draws none, while a text file or a ".TIC" without a "File " line does.
TEST_F(RunTest, WarningsTellACutNameAndSpareADataFileNamedLikeATicket) {
  Pair("long.tic", "nodelist_2023_358.zip");
  Pair("p.tic", "PHOTO.TIF");
  dir_.Make("in/PHOTO.TIF", "II*\x08\x01\x02" + DataBytes(5000, 7));
  // The image is listed before its ticket, so it is scanned as one.
  ASSERT_TRUE(SetStamp(In("PHOTO.TIF"), 1600000000, 0));
  ASSERT_TRUE(SetStamp(In("p.tic"), 1600000001, 0));
  dir_.Make("in/notes.ti1", "Area X\r\nDesc no file line\r\n");
  dir_.Make("in/empty.tic", "");
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ProgramResult r = RunRename();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(count(r.err, "long.tic: names \"nodelist_2023_358.zip\" (21 characters), of which only "
                           "the first 12, \"nodelist_202\", are looked for, and no such file is "
                           "there; left in place"),
              1u) << r.err;
    EXPECT_EQ(r.err.find("PHOTO.TIF"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "notes.ti1: names no data file"), 1u) << r.err;
    EXPECT_EQ(count(r.err, "empty.tic: names no data file"), 1u) << r.err;
    EXPECT_EQ(count(r.err, "vostrel: warning: "), 3u) << r.err;
    EXPECT_TRUE(dir_.Exists("in/long.tic"));
    EXPECT_TRUE(dir_.Exists("in/nodelist_2023_358.zip"));
    EXPECT_TRUE(dir_.Exists("out/PHOTO.TIF"));
    EXPECT_TRUE(dir_.Exists("out/p.tic"));
  }
}

}  // namespace
}  // namespace vostrel
