// SPDX-License-Identifier: MIT
#include "platform/host/host_write.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/host/host_signals.h"

namespace kavelo {

namespace {

// How long a descriptor may take nothing before a process that is ending
// gives up on it.
constexpr int graceMilliseconds = 300;

// Set once a descriptor took nothing for the whole grace while the process
// was ending: nobody reads its output, and it waits no more.
std::atomic<bool> outputAbandoned{false};

long millisecondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// A terminal or a pipe can make a writer wait for ever; a file cannot.
bool mayStall(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

// An open file of its own on what `fd` writes to, that never blocks, so
// that a write can be given up however little the other side takes; -1
// where none can be had.
int nonBlockingCopyOf(int fd) {
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (int value = fd; count == 0 || value > 0; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
  std::size_t at = 14;
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
  return ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool writeWithGrace(int fd, std::string_view bytes);
bool neverHurried() { return false; }

// Every byte; once `hurried` says so, the rest with grace.
template <typename Write, typename Hurried>
bool writeEveryByte(int fd, std::string_view bytes, Write write, Hurried hurried) {
  while (!bytes.empty()) {
    if (hurried()) return writeWithGrace(fd, bytes);
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    // Interrupted: by an end signal, the next round goes on with grace.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Standard input and output may share one open terminal, made
      // non-blocking for the keyboard. The wait looks again now and then
      // for an end signal that came just before it.
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// Writes what the descriptor takes, waiting at most the grace each time it
// takes nothing.
bool writeWithGrace(int fd, std::string_view bytes) {
  const int own = nonBlockingCopyOf(fd);
  if (own < 0) return writeEveryByte(fd, bytes, ::write, neverHurried);
  long lastProgress = millisecondsNow();
  bool complete = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(own, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      lastProgress = millisecondsNow();
      continue;
    }
    if (written == 0) errno = ENOSPC;
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      complete = false;
      break;
    }
    const long left = outputAbandoned.load() ? 0 : lastProgress + graceMilliseconds - millisecondsNow();
    if (left <= 0) {
      outputAbandoned.store(true);
      complete = false;
      break;
    }
    pollfd ready{own, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
  const int reason = errno == EAGAIN || errno == EWOULDBLOCK ? EINTR : errno;
  ::close(own);
  if (!complete) errno = reason;
  return complete;
}

}  // namespace

bool writeFully(int fd, std::string_view bytes) noexcept {
  return writeEveryByte(fd, bytes, ::write, [fd] { return pendingEndSignal() != 0 && mayStall(fd); });
}

bool writeBriefly(int fd, std::string_view bytes) noexcept {
  return writeEveryByte(fd, bytes, ::write, [fd] { return mayStall(fd); });
}

bool writeFully(HostCalls& calls, int fd, std::string_view bytes) {
  return writeEveryByte(
      fd, bytes, [&calls](int to, const void* from, std::size_t count) { return calls.write(to, from, count); },
      neverHurried);
}

}  // namespace kavelo
