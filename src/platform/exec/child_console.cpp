// SPDX-License-Identifier: MIT
#include "platform/exec/child_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/controlling_terminal.h"

namespace kavelo {

void ConsoleOfCommand::input(std::string_view bytes) {
  ssize_t ignored = write(channel_, bytes.data(), bytes.size());
  (void)ignored;
}

void ConsoleOfCommand::breakOff(int signal) {
  if (breakKeySignal_ == 0) breakKeySignal_ = signal;
  pid_t group = tcgetpgrp(channel_);
  kill(group > 0 ? -group : child_, signal);
  // What the command wrote before the break and the screen has not shown
  // yet is not shown: the break takes effect at once, as under DOS.
  tcflush(channel_, TCIFLUSH);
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

bool ConsoleOfCommand::takeKeys(short events) {
  char keys[256];
  // Only what is there: keys that someone else took meanwhile (the shell,
  // with the run sent to the background) must not leave the run waiting
  // in the read for the next key.
  int waiting = 0;
  if (ioctl(0, FIONREAD, &waiting) == 0 && waiting == 0) return (events & (POLLHUP | POLLERR)) == 0;
  const std::size_t wanted = waiting > 0 && static_cast<std::size_t>(waiting) < sizeof keys
                                 ? static_cast<std::size_t>(waiting)
                                 : sizeof keys;
  ssize_t got = read(0, keys, wanted);
  if (got > 0) keys_.take(std::string_view(keys, static_cast<std::size_t>(got)), *this);
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

int ConsoleOfCommand::pumpUntilEnd() {
  // Only the run's own terminal is its keyboard (one it holds as its
  // input, started by setsid, is another session's).
  bool keysFromTerminal = slaveName_ != nullptr && isControllingTerminal(0);
  int forwarded = 0;
  int exitCode = 0;
  char buffer[4096];
  for (;;) {
    pollfd watched[2] = {{channel_, POLLIN, 0}, {0, POLLIN, 0}};
    // In the background the keys are the shell's.
    const pid_t front = keysFromTerminal ? tcgetpgrp(0) : -1;
    const bool keysNow = keysFromTerminal && (front < 0 || front == getpgrp());
    int ready = poll(watched, keysNow ? 2 : 1, 50);
    const bool interrupted = ready < 0 && errno == EINTR;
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
    // A command that prints nothing still has the screen drawn again at
    // once after fg or a new window size.
    if ((ready == 0 || interrupted) && showOutput_) showOutput_({});
    if (ready > 0 && keysNow && watched[1].revents != 0) {
      // A hung-up keyboard would wake every poll at once.
      keysFromTerminal = (watched[1].revents & POLLIN) != 0 && takeKeys(watched[1].revents);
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
