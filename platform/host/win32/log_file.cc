#include "platform/host/log_file.h"

#include <windows.h>

#include "platform/base/errors.h"
#include "platform/host/host_errors.h"
#include "platform/host/process.h"
#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_text.h"

namespace vostrel {

namespace {

class Win32LogFile final : public LogFile {
 public:
  Win32LogFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~Win32LogFile() override { CloseHandle(file_); }

  void Append(std::string_view line) override {
    std::string whole(line);
    whole += "\r\n";
    // A handle without FILE_WRITE_DATA writes each call whole at the end of
    // the file on Windows itself. Where that end is found and written in two
    // steps (Wine does), two runs appending at once could write over each
    // other's lines: so each line is written under a lock of a byte far past
    // any log's end, which keeps readers free. A file system that refuses
    // locks leaves the write to Windows' own append.
    OVERLAPPED far_byte{};
    far_byte.Offset = 0xFFFFFFFF;
    far_byte.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte) != 0;
    DWORD written = 0;
    const bool wrote = WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) != 0;
    const int error = wrote ? 0 : -LastHostError();
    if (locked) UnlockFileEx(file_, 0, 1, 0, &far_byte);
    if (!wrote) FailHost(error, "cannot write the log " + path_);
    if (written != whole.size()) Fail(Err::DiskFull, "cannot write the log " + path_, "the line was cut short");
  }

 private:
  HANDLE file_;
  std::string path_;
};

}  // namespace

std::unique_ptr<LogFile> OpenLogFile(const std::string& path) {
  const std::string operation = "cannot open the log " + path;
  std::wstring wide;
  if (!Widen(path, &wide)) Fail(Err::BadFileName, operation, "the name is not valid UTF-8");
  // Read access too, which a lock of the file asks for; without
  // FILE_WRITE_DATA every write still goes to the end.
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int code = -LastHostError();
    if (code == kNoEntry) Fail(Err::PathNotFound, operation, HostErrorText(code));
    FailHost(code, operation);
  }
  return std::make_unique<Win32LogFile>(file, path);
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace vostrel
