/*
 * Turns a positive host error number into fixed English text through a single switch, with no
 * state and no call into the C library, so the locale cannot change the wording.
 */
#include "platform/host/host_errors.h"

namespace vostrel {

// The words are glibc's, so a report reads the same on every host and the
// same as before the host had its own error numbers.
const char* HostErrorText(int code) {
  // The switch is on a plain int, so the compiler does not point out an enumerator without a case;
  // a new HostError needs its line added here by hand. Each result is a string literal, which
  // lives as long as the program and must not be freed.
  switch (code) {
    case kNotPermitted: return "Operation not permitted";
    case kNoEntry: return "No such file or directory";
    case kInterrupted: return "Interrupted system call";
    case kIO: return "Input/output error";
    case kNoDevice: return "No such device or address";
    case kBadHandle: return "Bad file descriptor";
    // On Win32 this is also the text for a sharing or lock violation, since those map to the same
    // code.
    case kWouldBlock: return "Resource temporarily unavailable";
    case kNoMemory: return "Cannot allocate memory";
    case kAccess: return "Permission denied";
    case kBusy: return "Device or resource busy";
    case kExists: return "File exists";
    case kCrossDevice: return "Invalid cross-device link";
    case kNoSuchDevice: return "No such device";
    case kNotDirectory: return "Not a directory";
    case kIsDirectory: return "Is a directory";
    case kInvalid: return "Invalid argument";
    case kTooManyOpenSystem: return "Too many open files in system";
    case kTooManyOpen: return "Too many open files";
    case kNotTerminal: return "Inappropriate ioctl for device";
    case kTextBusy: return "Text file busy";
    case kTooBig: return "File too large";
    case kNoSpace: return "No space left on device";
    case kNoSeek: return "Illegal seek";
    case kReadOnlyVolume: return "Read-only file system";
    case kTooManyLinks: return "Too many links";
    case kBrokenPipe: return "Broken pipe";
    case kDeadlock: return "Resource deadlock avoided";
    case kNameTooLong: return "File name too long";
    case kNoLocks: return "No locks available";
    case kNotImplemented: return "Function not implemented";
    case kNotEmpty: return "Directory not empty";
    case kLoop: return "Too many levels of symbolic links";
    case kOverflow: return "Value too large for defined data type";
    case kNotSupported: return "Operation not supported";
    case kNotConnected: return "Transport endpoint is not connected";
    case kTimedOut: return "Connection timed out";
    case kStale: return "Stale file handle";
    case kQuota: return "Disk quota exceeded";
    // kOther (255) has no case and ends here, as do 0 and a result passed with its minus still on:
    // -2 gives this text, 2 gives kNoEntry's. The number is not in the text.
    default: return "Unknown error";
  }
}

}  // namespace vostrel
