/*
 * Turns failures into RunError exceptions that carry a number, an operation, a reason and a ready
 * message. A host code takes two ways through FailHost: ErrFromHost picks the program's number and
 * HostErrorText supplies the reason. Fail then throws both, and the constructor composes the
 * message once, so reading it later builds nothing.
 */
#include "platform/base/errors.h"

#include <climits>
#include <utility>

#include "platform/host/host_errors.h"

namespace vostrel {

const char* ErrText(Err code) {
  switch (code) {
    case Err::IllegalFunctionCall: return "Illegal function call";
    case Err::Overflow: return "Overflow";
    case Err::SubscriptOutOfRange: return "Subscript out of range";
    case Err::DeviceTimeout: return "Device timeout";
    case Err::BadFileNameOrNumber: return "Bad file name or number";
    case Err::FileNotFound: return "File not found";
    case Err::FileAlreadyOpen: return "File already open";
    case Err::DeviceIOError: return "Device I/O error";
    case Err::FileAlreadyExists: return "File already exists";
    case Err::DiskFull: return "Disk full";
    case Err::InputPastEndOfFile: return "Input past end of file";
    case Err::BadFileName: return "Bad file name";
    case Err::TooManyFiles: return "Too many files";
    case Err::PermissionDenied: return "Permission denied";
    case Err::RenameAcrossDisks: return "Rename across disks";
    case Err::PathFileAccessError: return "Path/File access error";
    case Err::PathNotFound: return "Path not found";
  }
  // Reached only by a value cast to Err that is no enumerator; with no default above, compilers
  // can warn about an enumerator left without a text.
  return "Unknown error";
}

namespace {

std::string Compose(Err code, const std::string& operation, const std::string& reason) {
  std::string number = std::to_string(static_cast<int>(code));
  std::string text = operation.empty() ? std::string() : operation + ": ";
  // A host reason in the very words of the error's own text is said once.
  if (reason.empty() || reason == ErrText(code)) return text + ErrText(code) + " (error " + number + ")";
  return text + reason + " (error " + number + ", " + ErrText(code) + ")";
}

}  // namespace

// Members are initialized in the order the class declares them, so message_ has to stay last:
// Compose reads operation_ and reason_ after the parameters were moved into them.
RunError::RunError(Err code, std::string operation, std::string reason)
    : code_(code),
      operation_(std::move(operation)),
      reason_(std::move(reason)),
      message_(Compose(code_, operation_, reason_)) {}

void Fail(Err code, std::string operation, std::string reason) {
  throw RunError(code, std::move(operation), std::move(reason));
}

// Several host codes share a number (a full disk and an exceeded quota both give 61), so only the
// reason text still tells them apart. Codes not listed become 75.
Err ErrFromHost(int code) {
  switch (code) {
    case kNoEntry: return Err::FileNotFound;
    case kExists: return Err::FileAlreadyExists;
    case kNoSpace:
    case kQuota:
    case kTooBig: return Err::DiskFull;
    case kAccess:
    case kNotPermitted:
    case kReadOnlyVolume: return Err::PermissionDenied;
    case kCrossDevice: return Err::RenameAcrossDisks;
    case kIO: return Err::DeviceIOError;
    case kTooManyOpen:
    case kTooManyOpenSystem: return Err::TooManyFiles;
    case kNotDirectory: return Err::PathNotFound;
    case kNameTooLong: return Err::BadFileName;
    default: return Err::PathFileAccessError;
  }
}

void FailHost(int code, std::string operation) {
  Fail(ErrFromHost(code), std::move(operation), HostErrorText(code));
}

void Increment16(int16_t& counter) {
  // Tested before the increment: 32768 does not fit and would wrap to -32768. On failure the
  // counter still holds 32767.
  if (counter == INT16_MAX) Fail(Err::Overflow, "cannot count past 32767");
  ++counter;
}

}  // namespace vostrel
