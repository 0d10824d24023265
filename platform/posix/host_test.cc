// The few promises of the real host that the rules above it lean on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

TEST(PosixHost, RenameNoReplaceRefusesAnExistingName) {
  TempDir tmp;
  Host& host = PosixHost();
  std::string a = tmp.Make("a", "A"), b = tmp.Make("b", "B");
  // A refusal must leave both files as they were, which the two reads after it check.
  EXPECT_EQ(-EEXIST, host.RenameNoReplace(a, b));
  EXPECT_EQ("A", ReadFile(a));
  EXPECT_EQ("B", ReadFile(b));
  EXPECT_EQ(0, host.RenameNoReplace(a, tmp.At("c")));
  EXPECT_FALSE(PathExists(a));
  // The rename to "c" has already taken "a" away, so this one fails for want of a source.
  EXPECT_EQ(-ENOENT, host.RenameNoReplace(a, tmp.At("d")));
  // "c" now holds what "a" held, so "b" reading "A" proves it was replaced.
  EXPECT_EQ(0, host.RenameReplace(tmp.At("c"), b));
  EXPECT_EQ("A", ReadFile(b));
}

TEST(PosixHost, ListDirAndLstat) {
  TempDir tmp;
  Host& host = PosixHost();
  tmp.Make("f", "12");
  // The link's target is relative and so resolves beside the link itself.
  ASSERT_EQ(0, symlink("f", tmp.At("l").c_str()));
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(0, host.ListDir(tmp.Path(), &entries));
  std::vector<std::string> names;
  for (const HostDirEntry& entry : entries) names.push_back(entry.name);
  // The host lists names in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"f", "l"}), names);  // no "." or ".."
  HostStat st;
  ASSERT_EQ(0, host.Lstat(tmp.At("l"), &st));
  EXPECT_TRUE(S_ISLNK(st.mode));  // not followed
  EXPECT_EQ(-ENOENT, host.Lstat(tmp.At("gone"), &st));
  EXPECT_EQ(-ENOTDIR, host.ListDir(tmp.At("f"), &entries));
}

}  // namespace
}  // namespace vostrel
