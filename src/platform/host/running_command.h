// SPDX-License-Identifier: MIT
#pragma once
// The command the run has started and not yet waited for. However the run
// ends (a fatal signal, an error that unwinds past the wait), the command
// does not outlive it: it is ended and waited for first. The record exists
// once, as the run has one command at a time, and a signal handler can
// reach nothing else.

#include <signal.h>
#include <sys/types.h>

namespace kavelo {

// Noted from the fork until the command has been waited for. A command that
// leads a process group of its own is ended with its whole group; one that
// shares the run's group is ended alone (its keys and the terminal's
// signals reach it with the run anyway).
void noteRunningCommand(pid_t child);
void forgetRunningCommand();

// Safe in a signal handler. Sends `signal` to the running command (and a
// stopped one is let go on so that it can act on it), gives it a short
// grace to end, then SIGKILL; returns once it has been waited for. Nothing
// when no command runs.
void endRunningCommand(int signal) noexcept;

// In the child between fork and exec: ends it when the run itself is
// killed outright, where no handler gets the chance. `run` is the run's
// process id from before the fork.
void endWithTheRun(pid_t run) noexcept;

// While the run waits for `child`: ends it on the way out, unless it has
// been waited for by then.
class RunningCommand {
 public:
  explicit RunningCommand(pid_t child) { noteRunningCommand(child); }
  ~RunningCommand() {
    if (!waitedFor_) endRunningCommand(SIGTERM);
    forgetRunningCommand();
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  void waitedFor() {
    waitedFor_ = true;
    forgetRunningCommand();
  }

 private:
  bool waitedFor_ = false;
};

}  // namespace kavelo
