// SPDX-License-Identifier: MIT
#include "platform/host/host_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kavelo {

namespace {

// Sends a whole byte string through whichever write call it is given, so both writeFully overloads
// share one loop. The view shrinks from the front after a partial write: when 4 of 10 bytes are
// taken, the next call gets the last 6. An empty string succeeds without a call.
template <typename Write>
bool writeEveryByte(int fd, std::string_view bytes, Write write) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // A return of zero sets no errno, and trying again could loop without end.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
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

}  // namespace

bool writeFully(int fd, std::string_view bytes) noexcept { return writeEveryByte(fd, bytes, ::write); }

bool writeFully(HostCalls& calls, int fd, std::string_view bytes) {
  return writeEveryByte(fd, bytes,
                        [&calls](int to, const void* from, std::size_t count) { return calls.write(to, from, count); });
}

}  // namespace kavelo
