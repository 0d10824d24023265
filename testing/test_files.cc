#include "testing/test_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vostrel {

Err ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.code();
  }
  return kNoError;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  EXPECT_FALSE(error) << "cannot make " << path << ": " << error.message();
}

bool MakeSymlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bool MakeHardLink(const std::string& from, const std::string& to) {
  return link(from.c_str(), to.c_str()) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

bool SetMode(const std::string& path, uint32_t mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool SetStamp(const std::string& path, int64_t sec, long nsec) {
  struct timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TouchNow(const std::string& path) {
  struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  return utimensat(AT_FDCWD, path.c_str(), now, 0) == 0;
}

InDirectory::InDirectory(const std::string& path) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  EXPECT_FALSE(error) << "cannot find the current directory: " << error.message();
  std::filesystem::current_path(path, error);
  EXPECT_FALSE(error) << "cannot enter " << path << ": " << error.message();
}

InDirectory::~InDirectory() {
  if (previous_.empty()) return;
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  EXPECT_FALSE(error) << "cannot go back to " << previous_ << ": " << error.message();
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vostrel-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::At(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::Make(const std::string& relative, const std::string& content) {
  std::string path = At(relative);
  MakeDirs(std::filesystem::path(path).parent_path().string());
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
