// SPDX-License-Identifier: MIT
#include "platform/exec/child_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kavelo {

void ConsoleOfCommand::input(std::string_view bytes) {
  ssize_t ignored = write(channel_, bytes.data(), bytes.size());
  (void)ignored;
}

void ConsoleOfCommand::breakOff(int signal) {
  pid_t group = tcgetpgrp(channel_);
  kill(group > 0 ? -group : child_, signal);
}

void ConsoleOfCommand::pauseOutput() { flowOfOutput(TCOOFF); }
void ConsoleOfCommand::resumeOutput() { flowOfOutput(TCOON); }

void ConsoleOfCommand::flowOfOutput(int action) const {
  int slave = open(slaveName_, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  tcflow(slave, action);
  close(slave);
}

void ConsoleOfCommand::show(std::string_view bytes) {
  if (showOutput_) showOutput_(bytes);
  if (!echo_.printerEcho() || printer_ == PrinterOutcome::Failed) return;
  if (!echo_.printShown(bytes)) printer_ = PrinterOutcome::Failed;
}

bool ConsoleOfCommand::takeKeys() {
  char keys[256];
  ssize_t got = read(0, keys, sizeof keys);
  if (got > 0) keys_.take(std::string_view(keys, static_cast<std::size_t>(got)), *this);
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

int ConsoleOfCommand::pumpUntilEnd() {
  bool keysFromTerminal = slaveName_ != nullptr && isatty(0) != 0;
  int forwarded = 0;
  int exitCode = 0;
  char buffer[4096];
  for (;;) {
    pollfd watched[2] = {{channel_, POLLIN, 0}, {0, POLLIN, 0}};
    int ready = poll(watched, keysFromTerminal ? 2 : 1, 50);
    // A command held at its output could not end as the signal asks.
    if (forwardEndSignal(child_, forwarded)) keys_.endPause(*this);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t got = read(channel_, buffer, sizeof buffer);
      if (got > 0) show(std::string_view(buffer, static_cast<std::size_t>(got)));
      if (got == 0 || (got < 0 && errno == EIO)) {
        // Nothing holds the terminal (or the pipe) any more: there is
        // nothing left to show or to hand keys to, only the end to wait for.
        return waitFor(child_, forwarded, keyboard_);
      }
    }
    if (ready > 0 && keysFromTerminal && watched[1].revents != 0) {
      // A hung-up keyboard would wake every poll at once.
      keysFromTerminal = (watched[1].revents & POLLIN) != 0 && takeKeys();
    }
    int status = 0;
    pid_t done = waitpid(child_, &status, WNOHANG | WUNTRACED);
    if (done == child_ && WIFSTOPPED(status)) continueIfStopped(child_, status, keyboard_);
    if (done == child_ && !WIFSTOPPED(status)) {
      exitCode = exitCodeOf(status);
      break;
    }
  }
  // What the child wrote just before it ended.
  fcntl(channel_, F_SETFL, fcntl(channel_, F_GETFL) | O_NONBLOCK);
  for (;;) {
    ssize_t got = read(channel_, buffer, sizeof buffer);
    if (got <= 0) break;
    show(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  return exitCode;
}

}  // namespace kavelo
