// SPDX-License-Identifier: MIT
#include "platform/host/host_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kavelo {

bool writeFully(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard input and output may share one open terminal, made
      // non-blocking for the keyboard.
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace kavelo
