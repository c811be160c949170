// SPDX-License-Identifier: MIT
#include "platform/exec/child_wait.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_signals.h"

namespace kavelo {

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

void giveKeyboardTerminalTo(pid_t group) {
  sigset_t quiet;
  sigset_t before;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTTOU);
  sigprocmask(SIG_BLOCK, &quiet, &before);
  tcsetpgrp(0, group);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void takeKeyboardTerminalFrom(pid_t child) {
  if (tcgetpgrp(0) == child) giveKeyboardTerminalTo(getpgrp());
}

void continueIfStopped(pid_t child, int status, KeyboardHandover keyboard) {
  if (!WIFSTOPPED(status)) return;
  // Only a terminal the run holds itself is handed on: one that the shell
  // took meanwhile is the shell's.
  if (keyboard == KeyboardHandover::ToChild && tcgetpgrp(0) == getpgrp()) giveKeyboardTerminalTo(child);
  // A command in the run's own group goes on alone.
  if (kill(-child, SIGCONT) != 0) kill(child, SIGCONT);
}

bool forwardEndSignal(pid_t child, int& forwarded) {
  int signal = pendingEndSignal();
  if (signal == 0 || signal == forwarded) return false;
  kill(child, signal);
  forwarded = signal;
  return true;
}

int waitFor(pid_t child, int& forwarded, KeyboardHandover keyboard) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WUNTRACED);
    if (done == child && !WIFSTOPPED(status)) return exitCodeOf(status);
    if (done == child) {
      continueIfStopped(child, status, keyboard);
      continue;
    }
    if (done < 0 && errno != EINTR) return 1;
    forwardEndSignal(child, forwarded);
  }
}

}  // namespace kavelo
