// What every host promises the file rules above it, checked against the
// host of the build (Linux, or Win32 under Wine) and, on Linux, the fake
// host that the walks put in front of it; each call on a name is made both
// by the whole path and with the directory held open (which Win32, having
// no calls relative to a handle, takes by the directory's path). What one host alone does is in its
// own folder's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"
#include "testing/unlinked.h"

namespace vostrel {
namespace {

struct ContractCase {
  bool fake;      // the fake host in front of the real one
  bool relative;  // the names given with the directory's handle
};

std::string CaseName(const ::testing::TestParamInfo<ContractCase>& info) {
  return std::string(info.param.fake ? "Fake" : "Real") + (info.param.relative ? "Relative" : "ByPath");
}

class HostContract : public ::testing::TestWithParam<ContractCase> {
 protected:
  void SetUp() override {
    if (GetParam().fake) fake_ = std::make_unique<FakeHost>();
    if (GetParam().relative) {
      dir_ = host().OpenAt(ByPath(tmp_.Path()), kOpenLookOnly | kOpenDirectory, 0);
      ASSERT_GE(dir_, 0);
    }
  }
  void TearDown() override {
    if (dir_ >= 0) host().Close(dir_);
  }

  Host& host() { return fake_ ? *fake_ : SystemHost(); }
  const HostTraits& traits() { return host().Traits(); }

  // `name` in the test's directory, as this case gives names.
  NameAt At(const std::string& name) {
    names_.push_back(name);
    return NameAt{dir_, tmp_.Path(), names_.back()};
  }

  void Make(const std::string& name, const std::string& text) {
    int fd = host().OpenAt(At(name), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0666);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<int64_t>(text.size()), host().Write(fd, text.data(), text.size()));
    ASSERT_EQ(0, host().Close(fd));
  }

  // The file's bytes, or "error N".
  std::string Text(const std::string& name) {
    int fd = host().OpenAt(At(name), kOpenRead, 0);
    if (fd < 0) return "error " + std::to_string(-fd);
    char buffer[256];
    int64_t got = host().Read(fd, buffer, sizeof buffer);
    host().Close(fd);
    return got < 0 ? "error " + std::to_string(-got) : std::string(buffer, static_cast<size_t>(got));
  }

  HostStat Look(const std::string& name) {
    HostStat st;
    EXPECT_EQ(0, host().LstatAt(At(name), &st)) << name;
    return st;
  }

  // `name` in another spelling of case, which names it too where the host
  // folds case.
  static std::string OtherCase(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    return name;
  }

  TempDir tmp_;
  std::unique_ptr<FakeHost> fake_;
  int dir_ = -1;
  std::deque<std::string> names_;  // what At's names refer to
};

// The fake host removes a name only while it is a given file by a name set
// aside, through its own calls, as the Linux host does: in front of the
// Win32 host, which removes the very file it opened, it is not that host.
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Hosts, HostContract,
                         ::testing::Values(ContractCase{false, false}, ContractCase{false, true}), CaseName);
#else
INSTANTIATE_TEST_SUITE_P(Hosts, HostContract,
                         ::testing::Values(ContractCase{false, false}, ContractCase{false, true},
                                           ContractCase{true, false}, ContractCase{true, true}),
                         CaseName);
#endif

TEST_P(HostContract, OpenCreatesExclusivelyAndRefusesWhatIsNotThere) {
  EXPECT_EQ(-kNoEntry, host().OpenAt(At("New.Tic"), kOpenRead, 0));
  int fd = host().OpenAt(At("New.Tic"), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(-kExists, host().OpenAt(At("New.Tic"), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644));
  EXPECT_EQ(5, host().Write(fd, "hello", 5));
  EXPECT_EQ(0, host().Close(fd));
  fd = host().OpenAt(At("New.Tic"), kOpenReadWrite | kOpenCreate, 0644);  // opens, keeps the bytes
  ASSERT_GE(fd, 0);
  HostStat st;
  ASSERT_EQ(0, host().Fstat(fd, &st));
  EXPECT_EQ(5, st.size);
  EXPECT_EQ(FileKind::Regular, st.kind);
  EXPECT_EQ(0, host().Close(fd));
  EXPECT_EQ("hello", Text("New.Tic"));

  EXPECT_EQ(-kNoEntry, host().OpenAt(At("missing/x"), kOpenRead | kOpenCreate, 0666));
  EXPECT_EQ(-kNotDirectory, host().OpenAt(At("New.Tic"), kOpenRead | kOpenDirectory, 0));
  EXPECT_EQ(-kNotDirectory, host().OpenAt(At("New.Tic"), kOpenLookOnly | kOpenDirectory, 0));
  tmp_.MakeDir("sub");
  fd = host().OpenAt(At("sub"), kOpenLookOnly | kOpenDirectory, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, host().Fstat(fd, &st));
  EXPECT_EQ(FileKind::Directory, st.kind);
  EXPECT_EQ(Look("sub").id, st.id);
  EXPECT_EQ(0, host().Close(fd));
}

// Reads, and copies inside the host, go on from where the file stands: a
// copy after a read of one byte takes the rest, or answers "not here" and
// the caller copies through a buffer.
TEST_P(HostContract, ReadsAndCopiesGoOnFromTheFilesPositions) {
  Make("from", "abcdef");
  const int from = host().OpenAt(At("from"), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  const int to = host().OpenAt(At("to"), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  char byte = 0;
  ASSERT_EQ(1, host().Read(from, &byte, 1));
  EXPECT_EQ('a', byte);
  const int64_t copied = host().CopyRange(from, to, 100);
  if (copied == -kNotSupported || copied == -kCrossDevice || copied == -kNotImplemented || copied == -kInvalid) {
    char buffer[16];
    ASSERT_EQ(5, host().Read(from, buffer, sizeof buffer));
    ASSERT_EQ(5, host().Write(to, buffer, 5));
  } else {
    EXPECT_EQ(5, copied);
  }
  char rest[4];
  EXPECT_EQ(0, host().Read(from, rest, sizeof rest));  // at the end
  EXPECT_EQ(0, host().Close(from));
  EXPECT_EQ(0, host().Close(to));
  EXPECT_EQ("bcdef", Text("to"));
}

TEST_P(HostContract, RenameNeverReplacesUnlessAsked) {
  Make("a", "A");
  Make("b", "B");
  EXPECT_EQ(-kExists, host().RenameNoReplaceAt(At("a"), At("b")));
  if (traits().folds_case) {
    EXPECT_EQ(-kExists, host().RenameNoReplaceAt(At("a"), At(OtherCase("b"))));
  }
  EXPECT_EQ("A", Text("a"));
  EXPECT_EQ("B", Text("b"));
  EXPECT_EQ(0, host().RenameNoReplaceAt(At("a"), At("c")));
  EXPECT_EQ("error " + std::to_string(kNoEntry), Text("a"));
  EXPECT_EQ(-kNoEntry, host().RenameNoReplaceAt(At("a"), At("d")));
  EXPECT_EQ(0, host().RenameReplace(tmp_.At("c"), tmp_.At("b")));
  EXPECT_EQ("A", Text("b"));
}

TEST_P(HostContract, ASecondNameIsTheSameFileAndNeverTakesANameInUse) {
  Make("a.txt", "a");
  Make("b.txt", "b");
  EXPECT_EQ(0, host().LinkAt(At("a.txt"), At("second.txt")));
  EXPECT_EQ(Look("a.txt").id, Look("second.txt").id);
  EXPECT_EQ(2, Look("a.txt").links);
  EXPECT_NE(Look("a.txt").id, Look("b.txt").id);
  EXPECT_EQ(-kExists, host().LinkAt(At("a.txt"), At("b.txt")));
  if (traits().folds_case) {
    EXPECT_EQ(-kExists, host().LinkAt(At("a.txt"), At("B.TXT")));
  }
  EXPECT_EQ("b", Text("b.txt"));
  EXPECT_EQ(0, host().UnlinkAt(At("a.txt")));
  EXPECT_EQ("a", Text("second.txt"));
  EXPECT_EQ(-kNoEntry, host().UnlinkAt(At("a.txt")));
}

// A second name for the file held open, whatever its name is now, where the
// host can give one; where it cannot, no name is made.
TEST_P(HostContract, ASecondNameForAnOpenFileWhereTheHostGivesOne) {
  Make("a.txt", "a");
  int fd = host().OpenAt(At("a.txt"), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, host().RenameNoReplaceAt(At("a.txt"), At("moved.txt")));
  if (traits().relinks_held_files) {
    EXPECT_EQ(0, host().LinkOpenAt(fd, At("third.txt")));
    EXPECT_EQ("a", Text("third.txt"));
    EXPECT_EQ(-kExists, host().LinkOpenAt(fd, At("third.txt")));
  } else {
    EXPECT_EQ(-kNoEntry, host().LinkOpenAt(fd, At("third.txt")));
    EXPECT_EQ("error " + std::to_string(kNoEntry), Text("third.txt"));
  }
  host().Close(fd);
}

// Only the file looked for goes, and a second name of it is that file too;
// a file that took the name since is never what goes.
TEST_P(HostContract, UnlinkIfSameRemovesOnlyTheFileItIsGiven) {
  Make("a", "A");
  Make("b", "B");
  const FileId a = Look("a").id, b = Look("b").id;
  ASSERT_EQ(0, host().LinkAt(At("a"), At("second")));
  EXPECT_EQ(kOtherFileThere, UnlinkIfSame(host(), At("b"), a));
  EXPECT_EQ("B", Text("b"));
  EXPECT_EQ(kRemoved, UnlinkIfSame(host(), At("second"), a));
  EXPECT_EQ("error " + std::to_string(kNoEntry), Text("second"));
  EXPECT_EQ(UnlinkFailed(kNoEntry), UnlinkIfSame(host(), At("second"), a));
  EXPECT_EQ(kRemoved, UnlinkIfSame(host(), At("a"), a));
  EXPECT_EQ("error " + std::to_string(kNoEntry), Text("a"));

  // Another file under the same name, asked for in another spelling where
  // the host folds case.
  Make("c", "C");
  ASSERT_EQ(0, host().RenameReplace(tmp_.At("c"), tmp_.At("b")));
  const std::string asked = traits().folds_case ? "B" : "b";
  EXPECT_EQ(kOtherFileThere, UnlinkIfSame(host(), At(asked), b));
  EXPECT_EQ("C", Text("b"));
  EXPECT_EQ(kRemoved, UnlinkIfSame(host(), At(asked), Look("b").id));
  EXPECT_TRUE(SortedNames(tmp_.Path()).empty());

  // A read-only file's name goes, as a POSIX unlink takes it, and the
  // attribute stays with the file's other name.
  Make("r", "r");
  ASSERT_EQ(0, host().LinkAt(At("r"), At("r2")));
  ASSERT_TRUE(SetMode(tmp_.At("r"), 0444));
  EXPECT_EQ(kRemoved, UnlinkIfSame(host(), At("r"), Look("r2").id));
  EXPECT_EQ("error " + std::to_string(kNoEntry), Text("r"));
  EXPECT_EQ("r", Text("r2"));
  EXPECT_TRUE(Look("r2").read_only);
}

TEST_P(HostContract, ListingAndLooksTellKindsAndTheStoredSpelling) {
  Make("Foo.Tic", "12");
  tmp_.MakeDir("Sub");
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(0, host().ListDir(tmp_.Path(), &entries));
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(2u, entries.size());  // no "." or ".."
  EXPECT_EQ("Foo.Tic", entries[0].name);
  EXPECT_EQ("Sub", entries[1].name);
  const FileKind kinds[] = {FileKind::Regular, FileKind::Directory};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    if (entries[i].kind != FileKind::Unknown) {
      EXPECT_EQ(kinds[i], entries[i].kind);
    }
    EXPECT_EQ(kinds[i], Look(entries[i].name).kind);
  }
  EXPECT_EQ(2, Look("Foo.Tic").size);
  EXPECT_NE(Look("Foo.Tic").id, Look("Sub").id);

  HostStat st;
  std::string name;
  EXPECT_EQ(0, host().StoredSpelling(tmp_.At("Foo.Tic"), &name));
  EXPECT_EQ("Foo.Tic", name);
  const int other_case = traits().folds_case ? 0 : -kNoEntry;
  EXPECT_EQ(other_case, host().LstatAt(At("FOO.TIC"), &st));
  name.clear();
  EXPECT_EQ(other_case, host().StoredSpelling(tmp_.At("foo.tic"), &name));
  if (traits().folds_case) {
    EXPECT_EQ("Foo.Tic", name);
  }
  EXPECT_EQ(-kNoEntry, host().StoredSpelling(tmp_.At("bar.tic"), &name));
  EXPECT_EQ(-kNoEntry, host().StoredSpelling(tmp_.At("*.tic"), &name));
  EXPECT_EQ(-kNoEntry, host().LstatAt(At("gone"), &st));

  ASSERT_EQ(0, host().ListDir(tmp_.At("Sub"), &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(-kNotDirectory, host().ListDir(tmp_.At("Foo.Tic"), &entries));
  EXPECT_EQ(-kNoEntry, host().ListDir(tmp_.At("none"), &entries));

  // The directory itself, by its handle where one is held.
  ASSERT_EQ(0, host().StatDir(dir_, tmp_.Path(), &st));
  EXPECT_EQ(FileKind::Directory, st.kind);
  EXPECT_EQ(FileStat(tmp_.Path()).id, st.id);
}

TEST_P(HostContract, TheReadOnlyAttributeFollowsTheOwnersWriteBit) {
  Make("f", "x");
  int fd = host().OpenAt(At("f"), kOpenReadWrite | kOpenNoFollow, 0);
  ASSERT_GE(fd, 0);
  HostStat st;
  for (uint32_t permissions : {0640u, 0444u, 0755u}) {
    SCOPED_TRACE(permissions);
    ASSERT_EQ(0, host().SetPermissions(fd, permissions));
    ASSERT_EQ(0, host().Fstat(fd, &st));
    EXPECT_EQ(!(permissions & 0200), st.read_only);
    EXPECT_EQ((permissions & 0200) == 0, (st.permissions & 0200) == 0);
    EXPECT_EQ(FileKind::Regular, st.kind);
    EXPECT_EQ(1, st.size);
  }
  EXPECT_EQ(0, host().Close(fd));

  // A file made without the owner's write bit is made read-only, and still
  // written through the handle that made it.
  fd = host().OpenAt(At("new.txt"), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0444);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(1, host().Write(fd, "n", 1));
  host().Close(fd);
  EXPECT_TRUE(Look("new.txt").read_only);
  EXPECT_EQ("n", Text("new.txt"));
}

TEST_P(HostContract, KeepsTheWriteTimeToItsStep) {
  Make("t.txt", "t");
  int fd = host().OpenAt(At("t.txt"), kOpenReadWrite, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(-kInvalid, host().SetWriteTime(fd, 0, -5));
  EXPECT_EQ(-kInvalid, host().SetWriteTime(fd, 0, 1'000'000'000));
  EXPECT_EQ(0, host().SetWriteTime(fd, 1234567890, 123456789));
  host().Close(fd);
  const HostStat st = Look("t.txt");
  EXPECT_EQ(1234567890, st.mtime_sec);
  EXPECT_EQ(123456789 - 123456789 % traits().stamp_step_nsec, st.mtime_nsec);
}

TEST_P(HostContract, DirectoryAccess) {
  EXPECT_EQ(0, host().Access(tmp_.Path(), kMayWrite | kMaySearch));
  EXPECT_EQ(-kNoEntry, host().Access(tmp_.At("none"), kMaySearch));
}

}  // namespace
}  // namespace vostrel
