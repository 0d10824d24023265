// ListFiles: the names of the tickets, oldest first, one per CR LF line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

class DosListing : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) { return tmp.At(relative); }

  // A file with the given last-write time.
  void MakeAt(const std::string& relative, int64_t sec, long nsec = 0) {
    tmp.Make(relative, "x");
    ASSERT_TRUE(SetStamp(At(relative), sec, nsec));
  }

  // The listing takes its name once the run has read it.
  void ReadBack(DosFiles& run) {
    run.OpenListing(9);
    while (!run.AtEnd(9)) run.ReadLine(9);
    run.CloseFile(9);
  }

  std::string List(const std::string& directory, const std::string& pattern = "*.ti?") {
    dos.ListFiles(directory, pattern, At("TICINFO.DAT"));
    ReadBack(dos);
    return tmp.Read("TICINFO.DAT");
  }

  TempDir tmp;
  FakeHost host;
  DosFiles dos{host, {}};
};

TEST_F(DosListing, OldestFirstThenByName) {
  MakeAt("in/c.tic", 300);
  MakeAt("in/b.tic", 100, 200);
  MakeAt("in/a.tic", 100, 200);
  MakeAt("in/z.tic", 100, 100);  // older by the finest step a host keeps
  EXPECT_EQ("z.tic\r\na.tic\r\nb.tic\r\nc.tic\r\n", List(At("IN")));
}

TEST_F(DosListing, OnlyRegularFilesThatMatchAndFitOnALine) {
  tmp.MakeDir("in");
  if (!MakeFifo(At("in/fifo.tic")))
    GTEST_SKIP() << "this host has no FIFOs, and forbids the names with CR, LF, Ctrl-Z, *, ? and \\ left out here";
  MakeAt("in/X.TIC", 1);
  MakeAt("in/x.ti", 2);
  MakeAt("in/X.TI1", 3);
  MakeAt("in/x.tick", 4);
  MakeAt("in/x.zip", 5);
  MakeAt("in/.hidden.tic", 6);
  MakeAt("in/.vostrel-abc.tmp", 7);
  MakeAt("in/cr\r.tic", 8);
  MakeAt("in/lf\n.tic", 9);
  MakeAt("in/eof\x1a.tic", 10);
  MakeAt("in/star*.tic", 11);  // names no path can reach again
  MakeAt("in/what?.tic", 12);
  MakeAt("in/back\\slash.tic", 13);
  tmp.MakeDir("in/dir.tic");
  ASSERT_TRUE(MakeSymlink("X.TIC", At("in/link.tic")));
  EXPECT_EQ("X.TIC\r\nx.ti\r\nX.TI1\r\n", List(At("in")));
}

TEST_F(DosListing, EmptyWhenNothingMatchesAndDirectoryFailures) {
  tmp.MakeDir("empty");
  EXPECT_EQ("", List(At("empty")));
  EXPECT_EQ("", List(At("empty") + "\\"));
  tmp.Make("file", "");
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { List(At("gone")); }));
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { List(At("file")); }));
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.ListFiles(At("empty"), "*.ti?", At("gone/L")); }));
  host.FailCall(HostCall::ListDir, kAccess);
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { List(At("empty")); }));
}

TEST_F(DosListing, WrittenUnderExactlyItsNameNeverThroughALink) {
  if (!CaseTwinsPossible())
    GTEST_SKIP() << "two names that differ only in case cannot both stand on a host that folds case";
  MakeAt("in/a.tic", 1);
  tmp.Make("ticinfo.dat", "another's file\r\n");  // the same name in another case: not the listing
  dos.ListFiles(At("in"), "*.ti?", At("TICINFO.DAT"));
  ReadBack(dos);
  EXPECT_EQ("a.tic\r\n", tmp.Read("TICINFO.DAT"));
  EXPECT_EQ("another's file\r\n", tmp.Read("ticinfo.dat"));

  tmp.Make("elsewhere", "keep me");
  ASSERT_TRUE(std::filesystem::remove(At("TICINFO.DAT")));
  ASSERT_TRUE(MakeSymlink(At("elsewhere"), At("TICINFO.DAT")));
  EXPECT_EQ("a.tic\r\n", List(At("in")));
  EXPECT_EQ("keep me", tmp.Read("elsewhere"));
  EXPECT_EQ(FileInfo::Kind::Regular, dos.Inspect(At("TICINFO.DAT")).kind);
}

// The listing goes at the end only while its name is still the file written;
// whatever took the name since, or stands beside it in another case, stays.
TEST_F(DosListing, RemovedOnlyWhileItsNameIsTheFileWritten) {
  MakeAt("in/a.tic", 1);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool removed;
    bool name_stays;  // TICINFO.DAT afterwards
    bool needs_case_twins = false;  // ticinfo.dat beside it: a host that folds case has no such row
  };
  const Case cases[] = {
      {"untouched", [] {}, true, false},
      {"another case beside it", [&] { tmp.Make("ticinfo.dat", "another's"); }, true, false, true},
      {"replaced by rename", [&] {
         tmp.Make("new", "another's");
         std::filesystem::rename(At("new"), At("TICINFO.DAT"));  // replaces, as POSIX rename does
       }, false, true},
      {"deleted", [&] { ASSERT_TRUE(std::filesystem::remove(At("TICINFO.DAT"))); }, false, false},
      {"deleted, another case made", [&] {
         ASSERT_TRUE(std::filesystem::remove(At("TICINFO.DAT")));
         tmp.Make("ticinfo.dat", "another's");
       }, false, false, true},
  };
  std::error_code ignored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_case_twins && !CaseTwinsPossible()) continue;
    std::filesystem::remove(At("ticinfo.dat"), ignored);
    dos.ListFiles(At("in"), "*.ti?", At("TICINFO.DAT"));
    ReadBack(dos);
    c.meanwhile();
    EXPECT_EQ(c.removed, dos.RemoveListing());
    EXPECT_EQ(c.name_stays, tmp.Exists("TICINFO.DAT"));
    if (tmp.Exists("ticinfo.dat")) {
      EXPECT_EQ("another's", tmp.Read("ticinfo.dat"));
    }
    EXPECT_FALSE(dos.RemoveListing());  // once only
    std::filesystem::remove(At("TICINFO.DAT"), ignored);
  }
}

TEST_F(DosListing, AFailureNamesTheListingAndItsDirectory) {
  MakeAt("in/a.tic", 1);
  host.FailCall(HostCall::Open, kAccess, kTempPrefix.data());
  try {
    dos.ListFiles(At("in"), "*.ti?", At("TICINFO.DAT"));
    ADD_FAILURE() << "no failure";
  } catch (const RunError& error) {
    EXPECT_EQ(Err::PermissionDenied, error.code());
    EXPECT_EQ("cannot write the listing TICINFO.DAT in " + tmp.Path() + ": Permission denied (error 70)",
              error.Message());
  }
}

TEST_F(DosListing, AFailedWriteLeavesNoTempAndTheOldListing) {
  MakeAt("in/a.tic", 1);
  tmp.Make("TICINFO.DAT", "old");
  struct Case {
    const char* what;
    HostCall call;
    int error;
    Err expected;
  };
  const Case cases[] = {
      {"full disk", HostCall::Write, kNoSpace, Err::DiskFull},
      {"close", HostCall::Close, kIO, Err::DeviceIOError},
      {"rename", HostCall::RenameReplace, kCrossDevice, Err::RenameAcrossDisks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.ClearFaults();
    host.FailCall(c.call, c.error, kTempPrefix.data());
    EXPECT_EQ(c.expected, ErrorOf([&] { List(At("in")); }));
    EXPECT_EQ("old", tmp.Read("TICINFO.DAT"));
    std::vector<HostDirEntry> entries;
    ASSERT_EQ(0, SystemHost().ListDir(tmp.Path(), &entries));
    EXPECT_EQ(2u, entries.size());  // "in" and the listing
  }
  EXPECT_TRUE(host.OpenPaths().empty());
}

// What this run reads is what it wrote, whatever another run (or anyone)
// puts under the name meanwhile; a name set aside beside the listing is
// nobody's business of the listing and stays as it is.
TEST_F(DosListing, EachRunReadsTheListingItWrote) {
  MakeAt("in/a.tic", 1);
  MakeAt("other/z.tic", 1);
  const std::string aside = AsideName("TICINFO.DAT", "abcdef012345");
  tmp.Make(aside, "not the listing's");
  dos.ListFiles(At("in"), "*.ti?", At("TICINFO.DAT"));
  dos.OpenListing(2);
  EXPECT_EQ("a.tic", dos.ReadLine(2));
  DosFiles other(host, {});
  other.ListFiles(At("other"), "*.ti?", At("TICINFO.DAT"));
  ReadBack(other);  // takes the name
  EXPECT_EQ("z.tic\r\n", tmp.Read("TICINFO.DAT"));
  EXPECT_TRUE(dos.AtEnd(2));
  dos.CloseFile(2);  // takes it back
  EXPECT_EQ("a.tic\r\n", tmp.Read("TICINFO.DAT"));
  DosFiles third(host, {});
  third.ListFiles(At("other"), "*.ti?", At("TICINFO.DAT"));
  ReadBack(third);
  EXPECT_EQ(Err::FileNotFound, ErrorOf([&] { dos.OpenListing(2); }));  // once
  EXPECT_FALSE(dos.RemoveListing());  // the name is another's listing now
  EXPECT_FALSE(other.RemoveListing());
  EXPECT_TRUE(third.RemoveListing());
  EXPECT_EQ(SortedNames(tmp.Path()), (std::vector<std::string>{aside, "in", "other"}));
  EXPECT_EQ("not the listing's", tmp.Read(aside));
}

// Kept hidden (the current directory is FROMDIR or TODIR), the listing
// never takes its name, so a data file of that name stays as it is, and it
// is gone once read, or at the end when it never was.
TEST_F(DosListing, AHiddenListingNeverTakesItsNameAndGoesOnceRead) {
  MakeAt("in/a.tic", 1);
  tmp.Make("in/TICINFO.DAT", "a data file");
  for (bool read : {true, false}) {
    SCOPED_TRACE(read ? "read" : "never read");
    {
      DosFiles run(host, {});
      run.ListFiles(At("in"), "*.ti?", At("in/TICINFO.DAT"), /*keep_hidden=*/true);
      std::vector<std::string> names = SortedNames(At("in"));
      ASSERT_EQ(3u, names.size());
      EXPECT_TRUE(names[0].starts_with(std::string(kTempPrefix))) << names[0];
      if (read) {
        run.OpenListing(2);
        EXPECT_EQ("a.tic", run.ReadLine(2));
        run.CloseFile(2);
        EXPECT_EQ(SortedNames(At("in")), (std::vector<std::string>{"TICINFO.DAT", "a.tic"}));
        EXPECT_TRUE(run.RemoveListing());
      }
    }
    EXPECT_EQ(SortedNames(At("in")), (std::vector<std::string>{"TICINFO.DAT", "a.tic"}));
    EXPECT_EQ("a data file", tmp.Read("in/TICINFO.DAT"));
  }
  EXPECT_TRUE(host.OpenPaths().empty());
}

TEST_F(DosListing, ListedNamesOpenAsTickets) {
  // The driver opens FROMDIR + "\" + each listed name.
  tmp.Make("in/Mixed.Tic", "File Mixed.Zip\r\n");
  std::string listing = List(At("in"));
  ASSERT_EQ("Mixed.Tic\r\n", listing);
  dos.OpenInput(At("IN") + "\\" + listing.substr(0, listing.size() - 2), 2);
  EXPECT_EQ("File Mixed.Zip", dos.ReadLine(2));
}

// The driver names its listing without a directory: it lies in the current one.
TEST_F(DosListing, RelativePathsAreTakenFromTheCurrentDirectory) {
  MakeAt("in/a.tic", 1);
  InDirectory here(tmp.Path());
  dos.ListFiles("IN", "*.TI?", "TICINFO.DAT");
  EXPECT_FALSE(tmp.Exists("TICINFO.DAT"));  // named once read
  dos.OpenListing(2);
  std::string line = dos.ReadLine(2);
  dos.CloseFile(2);
  EXPECT_EQ("a.tic\r\n", tmp.Read("TICINFO.DAT"));
  EXPECT_EQ("a.tic", line);
  dos.OpenInput("IN\\" + line, 2);
  dos.CloseFile(2);
  EXPECT_TRUE(dos.RemoveListing());
  EXPECT_FALSE(tmp.Exists("TICINFO.DAT"));
}

}  // namespace
}  // namespace vostrel
