// SPDX-License-Identifier: MIT
#include "platform/host/host_signals.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>
#include <iterator>

namespace kavelo {

namespace {

// Routes SIGINT, SIGTERM and SIGHUP to one process-wide listener, remembers the last one that
// came, and can end the process by such a signal's default action. Installing keeps the earlier
// actions so that removing can put them back. A listener's context is stored before its pointer is
// released, so code that acquires the pointer also sees the context. The redraw listener is kept
// the same way but runs only when tellRedrawListener is called.
constexpr int endSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing else: these are the process's one
// record of who listens.
std::atomic<SignalListener> listener{nullptr};
std::atomic<void*> listenerContext{nullptr};
std::atomic<int> lastSignal{0};
std::atomic<RedrawListener> redrawListener{nullptr};
std::atomic<void*> redrawContext{nullptr};
struct sigaction previous[std::size(endSignals)];
bool handled[std::size(endSignals)] = {};
bool installed = false;

void onEndSignal(int signal) {
  lastSignal.store(signal, std::memory_order_relaxed);
  SignalListener call = listener.load(std::memory_order_acquire);
  if (call != nullptr) call(listenerContext.load(std::memory_order_relaxed), signal);
}

}  // namespace

void installEndSignals(SignalListener onSignal, void* context) {
  listenerContext.store(context, std::memory_order_relaxed);
  listener.store(onSignal, std::memory_order_release);
  // A later call only swaps the listener: going on would record onEndSignal itself as the action
  // to restore.
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a blocking read returns EINTR, so a waiting caller wakes up.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(endSignals); ++i) {
    handled[i] = false;
    if (sigaction(endSignals[i], nullptr, &previous[i]) != 0) continue;
    // A signal ignored from the start, as nohup does with SIGHUP, stays ignored. With SA_SIGINFO
    // the handler is in sa_sigaction, so sa_handler is not to be compared.
    if ((previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN) continue;
    handled[i] = sigaction(endSignals[i], &action, nullptr) == 0;
  }
  installed = true;
}

void removeEndSignals() {
  if (!installed) return;
  for (std::size_t i = 0; i < std::size(endSignals); ++i) {
    if (handled[i]) sigaction(endSignals[i], &previous[i], nullptr);
  }
  installed = false;
  listener.store(nullptr, std::memory_order_release);
}

void endByEndSignal(int signal, SignalReach reach) {
  bool isEndSignal = signal == SIGQUIT;
  for (int end : endSignals) isEndSignal = isEndSignal || end == signal;
  if (!isEndSignal) return;
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  if (reach == SignalReach::Job) {
    // Process 0 means every process in the caller's group, this one included.
    kill(0, signal);
  } else {
    raise(signal);
  }
  // If the signal was blocked it is still pending, and unblocking delivers it now, with the
  // default action already set.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void listenForRedraw(RedrawListener onRedraw, void* context) {
  // Cleared first, so a call between these stores finds no listener rather than the old one with
  // the new context.
  redrawListener.store(nullptr, std::memory_order_release);
  redrawContext.store(context, std::memory_order_relaxed);
  redrawListener.store(onRedraw, std::memory_order_release);
}

void tellRedrawListener() {
  RedrawListener call = redrawListener.load(std::memory_order_acquire);
  if (call != nullptr) call(redrawContext.load(std::memory_order_relaxed));
}

int pendingEndSignal() { return lastSignal.load(std::memory_order_relaxed); }

void noteEndSignal(int signal) { lastSignal.store(signal, std::memory_order_relaxed); }

sigset_t waitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : endSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGCONT);
  return set;
}

EndSignalsHeldBack::EndSignalsHeldBack() {
  sigset_t ends;
  sigemptyset(&ends);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, signal);
  pthread_sigmask(SIG_BLOCK, &ends, &before_);
}

// Restoring the whole earlier mask keeps signals blocked that were blocked before, so holds can
// nest.
EndSignalsHeldBack::~EndSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace kavelo
