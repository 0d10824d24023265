/*
 * Loops on write, dropping what was sent from the front, until nothing is left or an error ends
 * it.
 */
#include "platform/host/linux/plain_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/linux/host_errno.h"

namespace vostrel {

void WriteAll(int fd, std::string_view bytes, const char* operation) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait = {fd, POLLOUT, 0};
      // No time limit; if poll itself fails, errno is now poll's, and FailErrno reports that.
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    FailErrno(operation);
  }
}

}  // namespace vostrel
