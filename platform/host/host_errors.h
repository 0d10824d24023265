#pragma once

namespace vostrel {

// Why a host call failed, the same on every host. A call returns minus one of
// these. The numbers are Linux's errno values, so that the Linux host passes
// errno through unchanged; the Win32 host maps its own codes onto them, and
// nothing above the host relies on the numbers themselves.
enum HostError : int {
  kNotPermitted = 1,       // EPERM
  kNoEntry = 2,            // ENOENT
  kInterrupted = 4,        // EINTR
  kIO = 5,                 // EIO
  kNoDevice = 6,           // ENXIO: a name that is a device with nothing behind it
  kBadHandle = 9,          // EBADF
  kWouldBlock = 11,        // EAGAIN, EWOULDBLOCK; Win32's sharing and lock violations
  kNoMemory = 12,          // ENOMEM
  kAccess = 13,            // EACCES
  kBusy = 16,              // EBUSY
  kExists = 17,            // EEXIST
  kCrossDevice = 18,       // EXDEV
  kNoSuchDevice = 19,      // ENODEV: a file system that does not do what was asked
  kNotDirectory = 20,      // ENOTDIR
  kIsDirectory = 21,       // EISDIR
  kInvalid = 22,           // EINVAL
  kTooManyOpenSystem = 23, // ENFILE
  kTooManyOpen = 24,       // EMFILE
  kNotTerminal = 25,       // ENOTTY: the console asked of what is no terminal
  kTextBusy = 26,          // ETXTBSY
  kTooBig = 27,            // EFBIG
  kNoSpace = 28,           // ENOSPC
  kNoSeek = 29,            // ESPIPE
  kReadOnlyVolume = 30,    // EROFS
  kTooManyLinks = 31,      // EMLINK
  kBrokenPipe = 32,        // EPIPE
  kDeadlock = 35,          // EDEADLK: a lock wait that would never end
  kNameTooLong = 36,       // ENAMETOOLONG
  kNoLocks = 37,           // ENOLCK
  kNotImplemented = 38,    // ENOSYS
  kNotEmpty = 39,          // ENOTEMPTY
  kLoop = 40,              // ELOOP: a link where none may be followed
  kOverflow = 75,          // EOVERFLOW
  kNotSupported = 95,      // EOPNOTSUPP, ENOTSUP
  kNotConnected = 107,     // ENOTCONN: a network or FUSE file system gone away
  kTimedOut = 110,         // ETIMEDOUT: a network file system not answering
  kStale = 116,            // ESTALE
  kQuota = 122,            // EDQUOT
  kOther = 255,            // anything else the host said
};

// The host's words for `code` (a HostError value, without the minus), in the
// same wording on every host: "No such file or directory".
const char* HostErrorText(int code);

}  // namespace vostrel
