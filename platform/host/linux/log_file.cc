#include "platform/host/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/host/host_errors.h"
#include "platform/host/linux/host_errno.h"
#include "platform/host/process.h"

namespace vostrel {

namespace {

class PosixLogFile final : public LogFile {
 public:
  PosixLogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLogFile() override { close(fd_); }

  void Append(std::string_view line) override {
    std::string whole(line);
    whole += '\n';
    // One write: O_APPEND puts it at the end in one piece. A short write is
    // a full disk, and the rest is not sent as a second piece that another
    // run's line could come between.
    for (;;) {
      const ssize_t written = write(fd_, whole.data(), whole.size());
      if (written == static_cast<ssize_t>(whole.size())) return;
      if (written < 0 && errno == EINTR) continue;
      if (written >= 0) Fail(Err::DiskFull, "cannot write the log " + path_, "the line was cut short");
      FailErrno("cannot write the log " + path_);
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<LogFile> OpenLogFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = HostErrorFromErrno(errno);
    const std::string operation = "cannot open the log " + path;
    // With O_CREAT, a name that is not there means its directory is not.
    if (code == kNoEntry) Fail(Err::PathNotFound, operation, HostErrorText(code));
    FailHost(code, operation);
  }
  return std::make_unique<PosixLogFile>(fd, path);
}

uint64_t CurrentProcessId() { return static_cast<uint64_t>(getpid()); }

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace vostrel
