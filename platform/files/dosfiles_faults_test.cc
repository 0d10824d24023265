// How each host failure reaches the logic: the error numbers, and the
// operation, paths and reason that a failure carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// Checks how failures of host calls come out of DosFiles as Err codes and as the operation and
// reason texts of a RunError. Most checks arm one fault on the FakeHost, run one operation against
// small real files, and compare the error; a few provoke the failure with a missing or taken name
// instead. The files are read back afterwards to show that a failed operation changed nothing.
class DosFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    in = tmp.MakeDir("in");
    out = tmp.MakeDir("out");
    quiet = tmp.MakeDir("quiet");
    tmp.Make("in/x.tic", "t");
  }
  // Makes the next `call` fail with `error_number`.
  void Next(HostCall call, int error_number) {
    // Drops a fault that the previous check may have left unused, which would otherwise strike the
    // wrong operation.
    host.ClearFaults();
    host.FailCall(call, error_number, "", 0, 1);
  }

  TempDir tmp;
  std::string in, out, quiet;
  FakeHost host;
  DosFiles dos{host, {}};
};

TEST_F(DosFaults, HostErrorsByNumber) {
  // Only the ListDir check below looks in quiet, so no listing of it is cached yet and NameTaken
  // has to ask the host.
  const std::string x = in + "/x.tic", y = out + "/x.tic", fresh = out + "/new.zip", quiet_x = quiet + "/X.TIC";
  const auto open_fresh = [&] { dos.OpenBinary(fresh, 1); };
  const auto open_x = [&] { dos.OpenInput(x, 2); };
  // The name was absent when it was looked up, so kExists here means that another file took it
  // before the exclusive create.
  Next(HostCall::Open, kExists);             EXPECT_EQ(Err::FileAlreadyExists, ErrorOf(open_fresh));
  Next(HostCall::Open, kNoSpace);            EXPECT_EQ(Err::DiskFull, ErrorOf(open_fresh));
  Next(HostCall::Open, kQuota);              EXPECT_EQ(Err::DiskFull, ErrorOf(open_fresh));
  Next(HostCall::Open, kAccess);             EXPECT_EQ(Err::PermissionDenied, ErrorOf(open_x));
  Next(HostCall::Open, kNotPermitted);       EXPECT_EQ(Err::PermissionDenied, ErrorOf(open_x));
  // Uses the new file, since a read-only volume refuses creation but not reading.
  Next(HostCall::Open, kReadOnlyVolume);     EXPECT_EQ(Err::PermissionDenied, ErrorOf(open_fresh));
  Next(HostCall::Open, kIO);                 EXPECT_EQ(Err::DeviceIOError, ErrorOf(open_x));
  Next(HostCall::Open, kTooManyOpen);        EXPECT_EQ(Err::TooManyFiles, ErrorOf(open_x));
  Next(HostCall::Open, kTooManyOpenSystem);  EXPECT_EQ(Err::TooManyFiles, ErrorOf(open_x));
  Next(HostCall::Open, kNameTooLong);        EXPECT_EQ(Err::BadFileName, ErrorOf(open_x));
  Next(HostCall::Open, kLoop);               EXPECT_EQ(Err::PathFileAccessError, ErrorOf(open_x));
  // The fault is on Lstat, not Open: finding the path already fails, before there is anything to
  // open.
  Next(HostCall::Lstat, kNotDirectory);      EXPECT_EQ(Err::PathNotFound, ErrorOf(open_x));
  Next(HostCall::Lstat, kIO);                EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.Inspect(x); }));
  // Rename does not copy across file systems itself; the separate code lets the caller tell this
  // case from the others.
  Next(HostCall::RenameNoReplace, kCrossDevice); EXPECT_EQ(Err::RenameAcrossDisks, ErrorOf([&] { dos.Rename(x, y); }));
  Next(HostCall::RenameNoReplace, kExists);  EXPECT_EQ(Err::FileAlreadyExists, ErrorOf([&] { dos.Rename(x, y); }));
  Next(HostCall::RenameNoReplace, kIO);      EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.Rename(x, y); }));
  Next(HostCall::RenameNoReplace, kBusy);    EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.Rename(x, y); }));
  Next(HostCall::Unlink, kReadOnlyVolume);   EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { dos.Delete(x); }));
  Next(HostCall::Unlink, kIO);               EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.Delete(x); }));
  Next(HostCall::ListDir, kIO);              EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.NameTaken(quiet_x); }));
  host.ClearFaults();
  EXPECT_EQ("t", tmp.Read("in/x.tic"));  // nothing of it happened
  // The failed opens left no descriptor behind.
  EXPECT_TRUE(host.OpenPaths().empty());
}

TEST_F(DosFaults, FailuresCarryOperationResolvedPathsAndReason) {
  host.FailCall(HostCall::RenameNoReplace, kCrossDevice);
  try {
    dos.Rename(in + "\\X.TIC", out + "\\X.TIC");
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(Err::RenameAcrossDisks, error.code());
    // The host's spelling where it was found; the new name keeps the old one's.
    EXPECT_EQ("cannot rename " + in + "/x.tic to " + out + "/x.tic", error.operation());
    EXPECT_EQ(HostErrorText(kCrossDevice), error.reason());
  }
  try {
    dos.OpenInput(in + "\\GONE.TIC", 2);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(Err::FileNotFound, error.code());
    // The directory was found, so it has the host's spelling and slash; GONE.TIC matched no entry
    // and keeps the spelling given.
    EXPECT_EQ("cannot open " + in + "/GONE.TIC", error.operation());
    EXPECT_EQ(HostErrorText(kNoEntry), error.reason());
  }
  try {
    dos.OpenInput(tmp.Path() + "\\NODIR\\X.TIC", 2);
    FAIL() << "no error";
  } catch (const RunError& error) {
    // A missing directory gives PathNotFound, where a missing file in an existing one gives
    // FileNotFound.
    EXPECT_EQ(Err::PathNotFound, error.code());
    EXPECT_EQ("cannot open " + tmp.Path() + "\\NODIR\\X.TIC", error.operation());  // as given
  }
}

TEST_F(DosFaults, RenameFallsBackWhereTheFlagIsRefused) {
  // What a file system without RENAME_NOREPLACE looks like to the rules above
  // the host: the host's own fallback is exercised by the real renames.
  tmp.Make("out/taken.tic", "keep");
  // Where the host tells case apart, TAKEN.TIC is free to its rename call, so the clash with
  // taken.tic has to be found by comparing names without case.
  EXPECT_EQ(Err::FileAlreadyExists, ErrorOf([&] { dos.Rename(in + "/x.tic", out + "/TAKEN.TIC"); }));
  dos.Rename(in + "/x.tic", out + "/moved.tic");
  EXPECT_EQ("t", tmp.Read("out/moved.tic"));
  EXPECT_EQ("keep", tmp.Read("out/taken.tic"));
}

}  // namespace
}  // namespace vostrel
