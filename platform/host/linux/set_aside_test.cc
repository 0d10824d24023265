// Removing a name only while it is still the file looked at, where another
// process gives the name to another file at the worst moment, and what a
// run stopped in the middle of a removal leaves for the next one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/dosfiles.h"
#include "platform/files/hidden_names.h"
#include "platform/host/host.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"
#include "testing/unlinked.h"

namespace vostrel {
namespace {

// A name of `tmp` by the whole path, with no directory held open.
NameAt At(const TempDir& tmp, const std::string& name) { return NameAt{-1, tmp.Path(), name}; }

TEST(AsideNames, CarryTheNameThatWasSetAside) {
  EXPECT_EQ(NameSetAside(AsideName("X.ZIP", "abcdef012345")), "X.ZIP");
  EXPECT_EQ(NameSetAside(AsideName("a.aside", "abcdef012345")), "a.aside");
  EXPECT_EQ(NameSetAside(AsideName(".vostrel-le18elsohxaa.pair", "abcdef012345")), ".vostrel-le18elsohxaa.pair");
  for (const char* other : {".vostrel-abcdef012345.tmp", ".vostrel-abcdef012345.pair", ".vostrel-lock",
                            ".vostrel-abcdef012345..aside", ".vostrel-ABCDEF012345.X.aside", "X.ZIP.aside"})
    EXPECT_EQ(NameSetAside(other), std::nullopt) << other;
  EXPECT_EQ(RecoveredName("X.ZIP", 1), "X.ZIP.recovered");
  EXPECT_EQ(RecoveredName("X.ZIP", 3), "X.ZIP.recovered-3");
}

class UnlinkIfSameTest : public ::testing::Test {
 protected:
  void SetUp() override { old_id = FileStat(tmp.Make("X.ZIP", "old")).id; }

  // Gives X.ZIP to a new version, as an uploader does: written beside, then
  // renamed onto it.
  void NewVersion(const std::string& bytes = "new") {
    tmp.Make("upload.tmp", bytes);
    ASSERT_EQ(std::rename(tmp.At("upload.tmp").c_str(), tmp.At("X.ZIP").c_str()), 0);
  }

  TempDir tmp;
  FileId old_id;
};

// The new version renamed onto the name after the look and before the
// removal stays; the old one is removed only while it is the name's.
TEST_F(UnlinkIfSameTest, RemovesOnlyTheFileLookedAt) {
  struct Case {
    const char* name;
    HostCall before;  // the call the new version comes before (its first)
    Unlinked answer;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"unchanged", HostCall::Open, kRemoved, {}},
      {"new version before the removal", HostCall::RenameNoReplace, kOtherFileThere, {"X.ZIP"}},
      // The name set aside was the old file: the new one came after it.
      {"new version once the name is aside", HostCall::Lstat, kRemoved, {"X.ZIP"}},
      {"new version right before the removal", HostCall::Unlink, kRemoved, {"X.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    old_id = FileStat(tmp.Make("X.ZIP", "old")).id;
    FakeHost host;
    host.BeforeNext(c.before, [&] { NewVersion(); });
    EXPECT_EQ(UnlinkIfSame(host, At(tmp, "X.ZIP"), old_id), c.answer);
    EXPECT_EQ(SortedNames(tmp.Path()), c.left);
    if (!c.left.empty()) {
      EXPECT_EQ(tmp.Read("X.ZIP"), "new");
    }
    std::filesystem::remove(tmp.At("X.ZIP"));
  }
}

TEST_F(UnlinkIfSameTest, AGoneNameIsNoEntry) {
  std::filesystem::remove(tmp.At("X.ZIP"));
  EXPECT_EQ(UnlinkIfSame(SystemHost(), At(tmp, "X.ZIP"), old_id), UnlinkFailed(kNoEntry));
}

// The new version set aside, and the name taken by yet another file before
// it can go back: both stay, the one set aside under a name that says so.
TEST_F(UnlinkIfSameTest, AFileThatCannotGoBackIsKeptBesideUnderAVisibleName) {
  FakeHost host;
  host.BeforeNext(HostCall::RenameNoReplace, [&] { NewVersion(); });
  host.BeforeNext(HostCall::Lstat, [&] { tmp.Make("X.ZIP", "third"); });
  tmp.Make("X.ZIP.recovered", "taken too");
  EXPECT_EQ(UnlinkIfSame(host, At(tmp, "X.ZIP"), old_id), kOtherFileKeptBeside);
  EXPECT_EQ(SortedNames(tmp.Path()), (std::vector<std::string>{"X.ZIP", "X.ZIP.recovered", "X.ZIP.recovered-2"}));
  EXPECT_EQ(tmp.Read("X.ZIP"), "third");
  EXPECT_EQ(tmp.Read("X.ZIP.recovered-2"), "new");
}

// A removal that fails once the name is aside puts it back.
TEST_F(UnlinkIfSameTest, AFailedRemovalPutsTheNameBack) {
  FakeHost host;
  host.FailCall(HostCall::Unlink, kIO);
  EXPECT_EQ(UnlinkIfSame(host, At(tmp, "X.ZIP"), old_id), UnlinkFailed(kIO));
  EXPECT_EQ(SortedNames(tmp.Path()), std::vector<std::string>{"X.ZIP"});
  EXPECT_EQ(tmp.Read("X.ZIP"), "old");
}

// The relative form, on the real host, removes by the directory's handle.
TEST_F(UnlinkIfSameTest, RelativeToTheDirectoryHeldOpen) {
  Host& host = SystemHost();
  const int dir = host.OpenAt(ByPath(tmp.Path()), kOpenRead | kOpenDirectory, 0);
  ASSERT_GE(dir, 0);
  const std::string name = "X.ZIP";
  NewVersion();
  EXPECT_EQ(UnlinkIfSame(host, NameAt{dir, tmp.Path(), name}, old_id), kOtherFileThere);
  EXPECT_EQ(UnlinkIfSame(host, NameAt{dir, tmp.Path(), name}, FileStat(tmp.At("X.ZIP")).id), kRemoved);
  EXPECT_TRUE(SortedNames(tmp.Path()).empty());
  host.Close(dir);
}

// The removals of DosFiles keep a new version given the name meanwhile: the
// deterministic form of an uploader racing the delete of a copied source.
// Right before the name goes aside the removal is refused; right before the
// removal itself, what is removed is the old file, set aside.
TEST_F(UnlinkIfSameTest, DosFilesRemovalsKeepANewVersion) {
  for (bool copied : {true, false}) {
    for (HostCall moment : {HostCall::RenameNoReplace, HostCall::Unlink}) {
      SCOPED_TRACE(std::string(copied ? "DELETEFILE" : "REMOVELINK") +
                   (moment == HostCall::Unlink ? ", before the removal" : ", before the rename aside"));
      tmp.Make("X.ZIP", "old");
      FakeHost host;
      DosFiles dos(host, {});
      const FileSeen seen = dos.Inspect(tmp.At("X.ZIP")).seen;
      host.BeforeNext(moment, [&] { NewVersion(); });
      const std::optional<FileChanged> change =
          copied ? dos.Delete(tmp.At("X.ZIP"), seen) : dos.RemoveLink(tmp.At("X.ZIP"), seen);
      const std::string changed = change ? change->what() : "";
      EXPECT_EQ(changed, moment == HostCall::Unlink ? "" : tmp.At("X.ZIP") + " is another file than the one looked at");
      EXPECT_EQ(SortedNames(tmp.Path()), std::vector<std::string>{"X.ZIP"});
      EXPECT_EQ(tmp.Read("X.ZIP"), "new");
    }
  }
}

// What a run killed between setting a name aside and removing it leaves:
// the next run's start removes the name of a file that has another, and
// puts the only name of a file back, or beside a name taken since.
TEST(SetAsideAtStart, PutBackOrRemovedByTheNextRun) {
  TempDir tmp;
  const std::string in = tmp.MakeDir("in"), out = tmp.MakeDir("out");
  tmp.Make("in/A.ZIP", "moved");
  ASSERT_TRUE(MakeHardLink(tmp.At("in/A.ZIP"), tmp.At("out/A.ZIP")));
  tmp.Make("in/B.ZIP", "only name");
  tmp.Make("out/C.ZIP", "set aside");
  tmp.Make("out/C.ZIP.recovered", "in the way");
  const std::pair<const char*, const char*> kills[] = {{"in/A.ZIP", "A.ZIP"}, {"in/B.ZIP", "B.ZIP"},
                                                        {"out/C.ZIP", "C.ZIP"}};
  for (const auto& [path, name] : kills) {
    const std::string dir = std::filesystem::path(tmp.At(path)).parent_path();
    const std::string name_part = name;
    FakeHost host;
    host.KillAfterChanges(1);  // the rename aside, then nothing
    EXPECT_LT(UnlinkIfSame(host, NameAt{-1, dir, name_part}, FileStat(tmp.At(path)).id).result, 0);
    ASSERT_FALSE(tmp.Exists(path)) << name;
  }
  tmp.Make("out/C.ZIP", "came since");

  DosFiles dos(SystemHost(), {});
  const std::vector<std::string> warnings = dos.FinishPairs(in, out);
  EXPECT_EQ(SortedNames(in), std::vector<std::string>{"B.ZIP"});
  EXPECT_EQ(SortedNames(out), (std::vector<std::string>{"A.ZIP", "C.ZIP", "C.ZIP.recovered", "C.ZIP.recovered-2"}));
  EXPECT_EQ(tmp.Read("in/B.ZIP"), "only name");
  EXPECT_EQ(tmp.Read("out/A.ZIP"), "moved");
  EXPECT_EQ(tmp.Read("out/C.ZIP"), "came since");
  EXPECT_EQ(tmp.Read("out/C.ZIP.recovered-2"), "set aside");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is kept as " + out + "/C.ZIP.recovered-2"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace vostrel
