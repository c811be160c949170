// SPDX-License-Identifier: MIT
#include "interpreter/command_signals.h"

#include <signal.h>

#include <atomic>

#include "platform/host/host_signals.h"

namespace kavelo {

namespace {

// SIGQUIT ends only the interpreter, not a run, so its record is kept here
// and not with the run's end signals; a handler can reach nothing else.
std::atomic<int> quitReceived{0};
std::atomic<bool> installed{false};
struct sigaction previousQuit {};

// Also where a write to a terminal that nobody reads gives up.
void onQuit(int signal) {
  quitReceived.store(signal, std::memory_order_relaxed);
  noteEndSignal(signal);
}

}  // namespace

void installCommandEndSignals() {
  installEndSignals(nullptr, nullptr);
  installed.store(true, std::memory_order_relaxed);
  if (sigaction(SIGQUIT, nullptr, &previousQuit) != 0) return;
  // Ignored by whoever started this program (a script's background job
  // is started so), SIGQUIT stays ignored, as the run's end signals do.
  if ((previousQuit.sa_flags & SA_SIGINFO) == 0 && previousQuit.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = onQuit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  sigaction(SIGQUIT, &action, nullptr);
}

void removeCommandEndSignals() {
  if (!installed.exchange(false, std::memory_order_relaxed)) return;
  sigaction(SIGQUIT, &previousQuit, nullptr);
  removeEndSignals();
}

int commandEndSignal() {
  int quit = quitReceived.load(std::memory_order_relaxed);
  if (quit != 0) return quit;
  return installed.load(std::memory_order_relaxed) ? pendingEndSignal() : 0;
}

}  // namespace kavelo
