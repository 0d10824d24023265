#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vostrel {

// The program's error numbers. They are also its exit statuses, so every value
// is written out and none may change.
enum class Err : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  SubscriptOutOfRange = 9,
  DeviceTimeout = 24,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  PermissionDenied = 70,
  RenameAcrossDisks = 74,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The error's own text, as the report shows it ("File already exists").
const char* ErrText(Err code);

// A failure on its way to the run's single error exit. `operation` says what
// was being done and to which paths ("cannot rename /in/x.tic to /out/x.tic");
// `reason` is the host's own words for it (HostErrorText), empty when the failure
// is the program's own finding.
class RunError : public std::exception {
 public:
  RunError(Err code, std::string operation, std::string reason);

  Err code() const { return code_; }
  const std::string& operation() const { return operation_; }
  const std::string& reason() const { return reason_; }

  // "cannot rename A to B: File exists (error 58, File already exists)", or,
  // without a host reason (or with one that is the error's own text),
  // "cannot rename A to B: File already exists (error 58)".
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Err code_;
  std::string operation_;
  std::string reason_;
  std::string message_;
};

[[noreturn]] void Fail(Err code, std::string operation, std::string reason = {});

// The host's errors (HostError, without the minus) as error numbers.
// kNoEntry maps to 53; a caller that knows a directory on the way is missing
// raises 76 itself.
Err ErrFromHost(int code);

// Fails with the error that `code` (a HostError) maps to and the host's words
// for it as the reason.
[[noreturn]] void FailHost(int code, std::string operation);

// Adds one to a 16-bit counter, failing with error 6 instead of wrapping.
void Increment16(int16_t& counter);

}  // namespace vostrel
