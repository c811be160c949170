// SPDX-License-Identifier: MIT
#include "platform/keyboard/keyboard_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace kavelo {

namespace {

constexpr std::uint8_t ctrlC = 0x03;
constexpr std::uint8_t ctrlP = 0x10;
constexpr std::uint8_t ctrlS = 0x13;

// The watcher reads the terminal through a descriptor of its own that
// never blocks, so that a key taken by someone else between its poll and
// its read cannot hold it up when it is told to stop. Without one, only
// what the terminal reports waiting is read.
using KeyReader = KeyboardWatch::KeyReader;

KeyReader openKeyReader(int inputFd) {
  std::array<char, 256> name{};
  if (::ttyname_r(inputFd, name.data(), name.size()) == 0) {
    const int fd = ::open(name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return {fd, true};
  }
  return {inputFd, false};
}

// The bytes that can be read without waiting; 0 when none.
std::size_t bytesToRead(const KeyReader& reader, std::size_t room) {
  if (reader.own) return room;
  int waiting = 0;
  if (::ioctl(reader.fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  return std::min(room, static_cast<std::size_t>(waiting));
}

}  // namespace

KeyboardWatch::KeyboardWatch(int inputFd) : inputFd_(inputFd), inputIsTerminal_(::isatty(inputFd) == 1) {
  if (inputIsTerminal_ && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) inputIsTerminal_ = false;
}

KeyboardWatch::~KeyboardWatch() {
  endThread();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool KeyboardWatch::watching() const {
  std::lock_guard<std::mutex> hold(readLock_);
  return watching_;
}

void KeyboardWatch::startWatch(KeyRequests& requests) {
  if (!inputIsTerminal_) return;
  std::unique_lock<std::mutex> hold(readLock_);
  if (watching_) return;
  requests_ = &requests;
  pauseEndAsked_ = false;
  if (thread_.joinable() && !threadEnded_ && !ending_) {
    // Keys typed while the watch was stopped are taken before the step
    // that follows, as at the first start.
    while (readKeys(requests) == KeysRead::Some) {
    }
    watching_ = true;
    wakeThread();
    return;
  }
  hold.unlock();
  endThread();
  hold.lock();
  reader_ = openKeyReader(inputFd_);
  // Keys typed before the watch began are taken before the step that
  // follows, whenever the thread gets going.
  while (readKeys(requests) == KeysRead::Some) {
  }
  watching_ = true;
  ending_ = false;
  threadEnded_ = false;
  hold.unlock();
  // The run's end signals must reach the thread of the run, where they
  // interrupt what it waits for; the watcher's thread takes none.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // No thread, no watcher: the signals still end the run.
    hold.lock();
    watching_ = false;
    if (reader_.own) ::close(reader_.fd);
    reader_ = {};
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The thread is told, and not waited for: it reads no key once the flag
// is down, and leaves the terminal out of its poll when it next wakes.
void KeyboardWatch::stopWatch() {
  std::lock_guard<std::mutex> hold(readLock_);
  if (!watching_) return;
  watching_ = false;
  wakeThread();
}

void KeyboardWatch::letGo() {
  std::lock_guard<std::mutex> hold(readLock_);
  if (!thread_.joinable()) return;
  ending_ = true;
  watching_ = false;
  wakeThread();
}

void KeyboardWatch::wakeThread() {
  const char wake = 1;
  while (::write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
  }
}

void KeyboardWatch::endThread() {
  if (!thread_.joinable()) return;
  letGo();
  thread_.join();
  char drained = 0;
  while (::read(wake_[0], &drained, 1) > 0) {
  }
  if (reader_.own) ::close(reader_.fd);
  reader_ = {};
}

void KeyboardWatch::discardTypeAhead() {
  std::lock_guard<std::mutex> hold(typeAheadLock_);
  typeAhead_.clear();
  keysLost_ = false;
}

std::string KeyboardWatch::typeAhead() const {
  std::lock_guard<std::mutex> hold(typeAheadLock_);
  return typeAhead_;
}

bool KeyboardWatch::keysLost() const {
  std::lock_guard<std::mutex> hold(typeAheadLock_);
  return keysLost_;
}

// Called with readLock_ held.
KeyboardWatch::KeysRead KeyboardWatch::readKeys(KeyRequests& requests) {
  std::array<std::uint8_t, 64> keys{};
  const std::size_t wanted = bytesToRead(reader_, keys.size());
  if (wanted == 0) return KeysRead::None;
  const ssize_t got = ::read(reader_.fd, keys.data(), wanted);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return KeysRead::None;
  if (got <= 0) return KeysRead::Gone;
  for (ssize_t i = 0; i < got; ++i) takeKey(keys[static_cast<std::size_t>(i)], requests);
  return KeysRead::Some;
}

void KeyboardWatch::watch() {
  for (;;) {
    bool watching = false;
    {
      std::lock_guard<std::mutex> hold(readLock_);
      if (ending_) break;
      watching = watching_;
    }
    // In the background the keys are the shell's, and a read would fail:
    // the watcher waits, looking again now and then, until the run is in
    // the front again.
    // A terminal that is not the process's own has no front to be in.
    const pid_t front = watching ? ::tcgetpgrp(reader_.fd) : -1;
    const bool keysOurs = front < 0 || front == ::getpgrp();
    const bool looking = watching && keysOurs;
    std::array<pollfd, 2> watched{{{wake_[0], POLLIN, 0}, {looking ? reader_.fd : -1, POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), watching && !keysOurs ? 100 : -1);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) {
      // A start, a stop or the end: the flags say which.
      char drained = 0;
      while (::read(wake_[0], &drained, 1) > 0) {
      }
      continue;
    }
    const short state = watched[1].revents;
    if ((state & (POLLERR | POLLNVAL)) != 0) break;
    if ((state & (POLLIN | POLLHUP)) == 0) continue;
    std::lock_guard<std::mutex> hold(readLock_);
    if (!watching_) continue;
    const KeysRead outcome = readKeys(*requests_);
    // Nothing to read while the terminal reports a hang-up: it is gone.
    if (outcome == KeysRead::Gone || (outcome == KeysRead::None && (state & POLLHUP) != 0)) break;
  }
  std::lock_guard<std::mutex> hold(readLock_);
  threadEnded_ = true;
}

void KeyboardWatch::takeKey(std::uint8_t key, KeyRequests& requests) {
  if (key == ctrlC) {
    requests.requestBreak();
    return;
  }
  const bool paused = requests.pausedForWatcher();
  if (!paused) pauseEndAsked_ = false;
  // One request ends the pause: the other bytes of the same key, or keys
  // typed before the check has taken it, must not start a new one.
  auto endPause = [&] {
    if (pauseEndAsked_) return;
    requests.requestPause();
    pauseEndAsked_ = true;
  };
  if (key == ctrlP) {
    requests.requestEcho();
    if (paused) endPause();
    return;
  }
  if (key == ctrlS) {
    if (!paused) requests.requestPause();
    return;
  }
  if (paused) {
    endPause();
    return;
  }
  std::lock_guard<std::mutex> hold(typeAheadLock_);
  if (typeAhead_.size() < typeAheadCapacity) {
    typeAhead_.push_back(static_cast<char>(key));
  } else {
    keysLost_ = true;
  }
}

}  // namespace kavelo
