// OpenTemp, CommitTemp and DiscardTemp: a copy never stands partial under its
// final name, and no temp outlives a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

class DosTemps : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) { return tmp.At(relative); }

  std::vector<std::string> Names(const std::string& relative) { return SortedNames(At(relative)); }

  TempDir tmp;
  FakeHost host;
  DosFiles dos{host, {}};
};

using Strings = std::vector<std::string>;

TEST_F(DosTemps, TempIsHiddenBesideDestAndCommitsUnderItsName) {
  tmp.Make("src", "data");
  ASSERT_TRUE(SetMode(At("src"), 0640));
  tmp.MakeDir("out");
  dos.OpenBinary(At("src"), 1);
  dos.OpenTemp(At("OUT/x.zip"), 2);
  Strings during = Names("out");
  ASSERT_EQ(1u, during.size());
  EXPECT_EQ(0u, during[0].rfind(kTempPrefix, 0));
  EXPECT_EQ(".tmp", during[0].substr(during[0].size() - 4));
  EXPECT_EQ(HostMode(0600), FileStat(At("out/" + during[0])).permissions);

  dos.CopyBlocks(1, 2, 4);
  dos.SetFileStamp(2, FileStamp{1'234'567'890, 500});
  dos.CommitTemp(2, 1, At("OUT/x.zip   "));
  EXPECT_FALSE(dos.IsOpen(2));
  EXPECT_EQ((Strings{"x.zip"}), Names("out"));
  EXPECT_EQ("data", tmp.Read("out/x.zip"));
  EXPECT_EQ(HostMode(0640), FileStat(At("out/x.zip")).permissions);
  dos.OpenBinary(At("out/x.zip"), 3);
  EXPECT_EQ((FileStamp{1'234'567'890, 500}), dos.GetFileStamp(3));
}

TEST_F(DosTemps, CommitReplacesAnEntryOfAnyCaseUnderItsSpelling) {
  tmp.Make("out/X.ZIP", "old");
  tmp.Make("src", "new");
  dos.OpenBinary(At("src"), 1);
  dos.OpenTemp(At("out/x.zip"), 2);
  dos.WriteBlock(2, "new", 3);
  dos.CommitTemp(2, 1, At("out/x.zip"));
  EXPECT_EQ((Strings{"X.ZIP"}), Names("out"));
  EXPECT_EQ("new", tmp.Read("out/X.ZIP"));
}

TEST_F(DosTemps, FailedCommitLeavesDestAndNoTemp) {
  struct Case {
    const char* what;
    HostCall call;  // the call that fails, with kIO
    std::string dest;
    Err error;
    bool needs_case_twins = false;  // y.zip and Y.zip, which a host that folds case cannot hold
  };
  const Case cases[] = {
      {"fchmod", HostCall::SetPermissions, "out/x.zip", Err::DeviceIOError},
      {"fsync", HostCall::Fsync, "out/x.zip", Err::DeviceIOError},
      {"close", HostCall::Close, "out/x.zip", Err::DeviceIOError},
      {"rename", HostCall::RenameReplace, "out/x.zip", Err::DeviceIOError},
      {"ambiguous dest", HostCall::ListDir, "out/Y.ZIP", Err::BadFileName, true},
      {"read-only dest", HostCall::ListDir, "out/ro.zip", Err::PermissionDenied},
      {"missing dir", HostCall::ListDir, "gone/x.zip", Err::PathNotFound},
  };
  tmp.Make("out/x.zip", "old");
  tmp.Make("out/y.zip", "y1");
  tmp.Make("out/Y.zip", "y2");
  tmp.Make("out/ro.zip", "ro");
  ASSERT_TRUE(SetMode(At("out/ro.zip"), 0444));
  const Strings before = Names("out");
  tmp.Make("src", "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_case_twins && !CaseTwinsPossible()) continue;
    host.ClearFaults();
    dos.OpenBinary(At("src"), 1);
    dos.OpenTemp(At("out/x.zip"), 2);
    dos.WriteBlock(2, "new", 3);
    // ListDir stands for "no fault": the others are made to fail on the temp.
    if (c.call != HostCall::ListDir) host.FailCall(c.call, kIO, kTempPrefix.data());
    EXPECT_EQ(c.error, ErrorOf([&] { dos.CommitTemp(2, 1, At(c.dest)); }));
    EXPECT_FALSE(dos.IsOpen(2));
    EXPECT_EQ(before, Names("out"));
    EXPECT_EQ("old", tmp.Read("out/x.zip"));
    dos.CloseFile(1);
  }
  EXPECT_TRUE(host.OpenPaths().empty());
}

TEST_F(DosTemps, CommitNeedsBothFiles) {
  tmp.MakeDir("out");
  dos.OpenTemp(At("out/x.zip"), 2);
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.CommitTemp(2, 9, At("out/x.zip")); }));
  EXPECT_FALSE(dos.IsOpen(2));
  EXPECT_TRUE(Names("out").empty());
  dos.OpenBinary(tmp.Make("src", ""), 1);
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.CommitTemp(1, 1, At("out/x.zip")); }));
  EXPECT_TRUE(dos.IsOpen(1));  // not a temp: left alone
}

TEST_F(DosTemps, AFailedDirectoryFlushIsReportedAfterTheRename) {
  tmp.MakeDir("out");
  dos.OpenBinary(tmp.Make("src", "new"), 1);
  dos.OpenTemp(At("out/x.zip"), 2);
  host.FailCall(HostCall::Fsync, kIO, "out", /*skip=*/1);  // the temp's own fsync passes
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.CommitTemp(2, 1, At("out/x.zip")); }));
  EXPECT_EQ((Strings{"x.zip"}), Names("out"));
}

TEST_F(DosTemps, DiscardRemovesTheTempAndNeverThrows) {
  tmp.MakeDir("out");
  dos.OpenTemp(At("out/x.zip"), 2);
  dos.DiscardTemp(2);
  EXPECT_TRUE(Names("out").empty());
  EXPECT_EQ(kNoError, ErrorOf([&] { dos.DiscardTemp(2); }));
  EXPECT_EQ(kNoError, ErrorOf([&] { dos.DiscardTemp(0); }));

  dos.OpenTemp(At("out/x.zip"), 2);
  host.FailCall(HostCall::Close, kIO);
  host.FailCall(HostCall::Unlink, kIO);
  EXPECT_EQ(kNoError, ErrorOf([&] { dos.DiscardTemp(2); }));
  EXPECT_FALSE(dos.IsOpen(2));
  host.ClearFaults();

  dos.OpenTemp(At("out/y.zip"), 3);
  dos.CloseFile(3);  // closing without a commit discards too
  dos.OpenTemp(At("out/z.zip"), 4);
  dos.CloseAll();
  EXPECT_EQ(1u, Names("out").size());  // only the one whose unlink was refused
}

TEST_F(DosTemps, OpenTempFailures) {
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.OpenTemp(At("gone/x.zip"), 2); }));
  EXPECT_EQ(Err::BadFileName, ErrorOf([&] { dos.OpenTemp(At("x*.zip"), 2); }));
  host.FailCall(HostCall::Open, kExists, kTempPrefix.data(), 0, 3);  // taken names are skipped
  dos.OpenTemp(At("x.zip"), 2);
  EXPECT_TRUE(dos.IsOpen(2));
  dos.DiscardTemp(2);
  host.FailCall(HostCall::Open, kReadOnlyVolume, kTempPrefix.data());
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { dos.OpenTemp(At("x.zip"), 2); }));
  EXPECT_FALSE(dos.IsOpen(2));
}

}  // namespace
}  // namespace vostrel

namespace vostrel {
namespace {

// A file system that keeps no permission bits refuses them, each its own way
// (FUSE drivers answer as they please): the copy keeps the mode it was
// given, and any other failure still fails.
TEST_F(DosTemps, ARefusedModeIsNoFailureWhereTheFileSystemKeepsNone) {
  tmp.MakeDir("out");
  dos.OpenBinary(tmp.Make("src", "new"), 1);
  for (int refusal : {kNotPermitted, kNotSupported, kNotImplemented}) {
    SCOPED_TRACE(refusal);
    host.ClearFaults();
    host.FailCall(HostCall::SetPermissions, refusal);
    dos.OpenTemp(At("out/x.zip"), 2);
    dos.WriteBlock(2, "new", 3);
    EXPECT_EQ(kNoError, ErrorOf([&] { dos.CommitTemp(2, 1, At("out/x.zip")); }));
    EXPECT_EQ("new", tmp.Read("out/x.zip"));
    EXPECT_EQ((Strings{"x.zip"}), Names("out"));
  }
}

// FAT through FUSE stamps a file anew when it is renamed: the copy gets its
// source's stamp back once it has its name.
TEST_F(DosTemps, AStampTheRenameChangedIsPutBack) {
  tmp.MakeDir("out");
  dos.OpenBinary(tmp.Make("src", "new"), 1);
  dos.OpenTemp(At("out/x.zip"), 2);
  dos.WriteBlock(2, "new", 3);
  dos.SetFileStamp(2, {1700000000, 500});  // 100 ns steps on Win32
  host.BeforeNext(HostCall::RenameReplace, [&] {
    host.BeforeNext(HostCall::Lstat, [&] {
      ASSERT_TRUE(TouchNow(At("out/x.zip")));
    });
  });
  dos.CommitTemp(2, 1, At("out/x.zip"));
  HostStat st;
  ASSERT_EQ(0, SystemHost().LstatAt(ByPath(At("out/x.zip")), &st));
  EXPECT_EQ(st.mtime_sec, 1700000000);
  EXPECT_EQ(st.mtime_nsec, 500);
}

}  // namespace
}  // namespace vostrel
