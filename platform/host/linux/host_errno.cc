/*
 * Translates the errno of a failed system call into a HostError by searching one constant table,
 * either handing the number back or failing the named operation with it.
 */
#include "platform/host/linux/host_errno.h"

#include <cerrno>
#include <utility>

#include "platform/base/errors.h"
#include "platform/host/host_errors.h"

namespace vostrel {

namespace {

struct ErrnoName {
  int error_number;
  HostError error;
};

// A table, not a switch: EAGAIN and EWOULDBLOCK, EOPNOTSUPP and ENOTSUP are
// one value on some systems and two on others.
constexpr ErrnoName kNames[] = {
    {EPERM, kNotPermitted},     {ENOENT, kNoEntry},          {EINTR, kInterrupted},
    {EIO, kIO},                 {ENXIO, kNoDevice},          {EBADF, kBadHandle},
    {EAGAIN, kWouldBlock},      {EWOULDBLOCK, kWouldBlock},  {ENOMEM, kNoMemory},
    {EACCES, kAccess},          {EBUSY, kBusy},              {EEXIST, kExists},
    {EXDEV, kCrossDevice},      {ENODEV, kNoSuchDevice},     {ENOTDIR, kNotDirectory},
    {EISDIR, kIsDirectory},     {EINVAL, kInvalid},          {ENFILE, kTooManyOpenSystem},
    {EMFILE, kTooManyOpen},     {ENOTTY, kNotTerminal},     {ETXTBSY, kTextBusy},        {EFBIG, kTooBig},
    {ENOSPC, kNoSpace},         {ESPIPE, kNoSeek},           {EROFS, kReadOnlyVolume},
    {EMLINK, kTooManyLinks},    {EPIPE, kBrokenPipe},        {EDEADLK, kDeadlock},
    {ENAMETOOLONG, kNameTooLong}, {ENOLCK, kNoLocks},        {ENOSYS, kNotImplemented},
    {ENOTEMPTY, kNotEmpty},     {ELOOP, kLoop},              {EOVERFLOW, kOverflow},
    {EOPNOTSUPP, kNotSupported}, {ENOTSUP, kNotSupported},   {ENOTCONN, kNotConnected},
    {ETIMEDOUT, kTimedOut},     {ESTALE, kStale},            {EDQUOT, kQuota},
};

}  // namespace

// The first matching row wins. Where EAGAIN and EWOULDBLOCK are one value the second row is never
// reached, which changes nothing as both give kWouldBlock. The result carries no minus sign;
// Failed() in host.cc adds it.
int HostErrorFromErrno(int error_number) {
  for (const ErrnoName& name : kNames)
    if (name.error_number == error_number) return name.error;
  // Zero has no row either, so an errno that was never set comes out as kOther, as EHOSTUNREACH
  // does.
  return kOther;
}

// errno is read only after the caller has built `operation`, so building that string must not
// overwrite it.
void FailErrno(std::string operation) { FailHost(HostErrorFromErrno(errno), std::move(operation)); }

}  // namespace vostrel
