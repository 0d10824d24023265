/*
 * Gives tests their files, directories and paths. Path strings pass through Native on the way into
 * the file system library and through FromNative on the way out, so callers see one form with '/'
 * on every host. Most failures are reported as gtest expectations, which mark the test failed but
 * let it run on, so a function still returns something after one. TempDir and InDirectory undo
 * their work in their destructors and use an empty stored path to mean that there is nothing to
 * undo.
 */
#include "testing/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vostrel {

Err ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.code();
  }
  return kNoError;
}

namespace {

// `path` as the file system library takes it: UTF-8 on Win32, where a plain
// string would be read in the ANSI code page, bytes as they are on POSIX.
std::filesystem::path Native(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// '/' between parts on every host: Win32 takes it as a separator, and the
// file services write paths with it, so what a test builds compares equal.
std::string FromNative(const std::filesystem::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that an error in the final flush also shows in the stream's state.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}

std::string DataBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // An xorshift generator stays at zero once it is there; the + 1 makes seed 0 start from 1. From
  // x = 1 the three steps give 8193, 8193 and 270369 (0x42021), so the first byte is 0x21.
  uint32_t x = seed * 2654435761u + 1;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  // For an empty file this inserts nothing and sets the failbit of content; str() still returns
  // "".
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // On an error other than a missing path the type is none, so a path that cannot be looked at
  // counts as absent.
  std::filesystem::file_type type = std::filesystem::symlink_status(Native(path), error).type();
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::vector<std::string> SortedNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms do not throw on a failed listing: the loop stops, and the check below
  // reports it.
  for (auto it = std::filesystem::directory_iterator(Native(dir), error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    names.push_back(FromNative(it->path().filename()));
  EXPECT_FALSE(error) << "cannot list " << dir << ": " << error.message();
  // The library gives names in no fixed order. This compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

void MakeDirs(const std::string& path) {
  std::error_code error;
  // A directory that already exists is no error.
  std::filesystem::create_directories(Native(path), error);
  EXPECT_FALSE(error) << "cannot make " << path << ": " << error.message();
}

InDirectory::InDirectory(const std::string& path) {
  std::error_code error;
  // Stays empty when the current directory cannot be found, and the destructor then leaves things
  // as they are.
  previous_ = FromNative(std::filesystem::current_path(error));
  EXPECT_FALSE(error) << "cannot find the current directory: " << error.message();
  std::filesystem::current_path(Native(path), error);
  EXPECT_FALSE(error) << "cannot enter " << path << ": " << error.message();
}

// In InProcessRun this object is declared after the TempDir and so destroyed first: the current
// directory is left before it is removed.
InDirectory::~InDirectory() {
  if (previous_.empty()) return;
  std::error_code error;
  std::filesystem::current_path(Native(previous_), error);
  EXPECT_FALSE(error) << "cannot go back to " << previous_ << ": " << error.message();
}

std::string JoinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

HostStat FileStat(const std::string& path) {
  HostStat st;
  // The result is negated for HostErrorText. After a failure the test goes on with st as the call
  // left it.
  int result = SystemHost().LstatAt(ByPath(path), &st);
  EXPECT_EQ(result, 0) << "cannot look at " << path << ": " << HostErrorText(-result);
  return st;
}

// Tries up to 100 random names. When none can be made, the test fails and path_ stays empty.
TempDir::TempDir() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no temporary directory: " << error.message();
    return;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "vostrel-test-";
    // sizeof counts the closing NUL, so 1 is taken off to choose among the 36 characters.
    for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
    std::filesystem::path candidate = base / name;
    // Returns false without an error when the name is taken, which leads to another try; a real
    // error ends the loop.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = FromNative(candidate);
      return;
    }
    if (error) break;
  }
  ADD_FAILURE() << "cannot make a directory in " << FromNative(base) << ": " << error.message();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // remove_all returns the largest uintmax_t on failure; any other count means the tree is gone.
  if (std::filesystem::remove_all(Native(path_), error) != static_cast<std::uintmax_t>(-1)) return;
  // What a test left read-only (a directory without write permission, a
  // file with the read-only attribute) is made writable, then removed.
  std::filesystem::permissions(Native(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  // Each directory is made writable before increment enters it, so its content can then be listed.
  // Symbolic links are left out because permissions follows them and would change a target that
  // may lie outside the tree.
  for (auto it = std::filesystem::recursive_directory_iterator(Native(path_), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (!it->is_symlink(error))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(Native(path_), error);
}

std::string TempDir::At(const std::string& relative) const { return JoinPath(path_, relative); }

std::string TempDir::Make(const std::string& relative, const std::string& content) {
  std::string path = At(relative);
  // Only the parent is made here; WriteFile creates the file itself.
  MakeDirs(FromNative(Native(path).parent_path()));
  return WriteFile(path, content);
}

std::string TempDir::MakeDir(const std::string& relative) {
  std::string path = At(relative);
  MakeDirs(path);
  return path;
}

std::string TempDir::Read(const std::string& relative) const { return ReadFile(At(relative)); }

bool TempDir::Exists(const std::string& relative) const { return PathExists(At(relative)); }

}  // namespace vostrel
