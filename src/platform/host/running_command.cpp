// SPDX-License-Identifier: MIT
#include "platform/host/running_command.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kavelo {

namespace {

std::atomic<pid_t> runningChild{0};

// How long a command gets to give up on its own (a COPY lets go of its
// new contents at once) before it is killed.
constexpr long graceNanoseconds = 500'000'000;
constexpr long graceStepNanoseconds = 10'000'000;

// To the command's whole group when it leads one, else to it alone.
void sendTo(pid_t child, bool leadsGroup, int signal) { ::kill(leadsGroup ? -child : child, signal); }

bool reaped(pid_t child, int options) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, options);
    if (done == child) return true;
    if (done == 0) return false;
    if (errno != EINTR) return true;  // not (or no longer) ours to wait for
  }
}

}  // namespace

void noteRunningCommand(pid_t child) { runningChild.store(child); }

void forgetRunningCommand() { runningChild.store(0); }

void endRunningCommand(int signal) noexcept {
  const int savedErrno = errno;
  const pid_t child = runningChild.exchange(0);
  if (child <= 0) return;
  const bool leadsGroup = ::getpgid(child) == child;
  sendTo(child, leadsGroup, signal);
  sendTo(child, leadsGroup, SIGCONT);
  bool ended = false;
  for (long waited = 0; waited < graceNanoseconds; waited += graceStepNanoseconds) {
    ended = reaped(child, WNOHANG);
    if (ended) break;
    timespec step{0, graceStepNanoseconds};
    ::nanosleep(&step, nullptr);
  }
  // Whatever of its group is still there goes with it; once it has been
  // waited for, its number may be another's, but not while a group of
  // that number is left.
  if (leadsGroup || !ended) sendTo(child, leadsGroup, SIGKILL);
  if (!ended) reaped(child, 0);
  errno = savedErrno;
}

void endWithTheRun(pid_t run) noexcept {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The run may have gone before the request was made.
  if (::getppid() != run) ::_exit(127);
}

}  // namespace kavelo
