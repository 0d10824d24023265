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
    // A handle with FILE_APPEND_DATA alone writes each call whole at the end.
    DWORD written = 0;
    if (!WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr))
      FailHost(-LastHostError(), "cannot write the log " + path_);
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
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
