// SPDX-License-Identifier: MIT
// The signals that concern the terminal: those that end the process, the
// job-control stop and going on, and a new window size. Every handler here
// uses only calls that are safe in a signal handler.

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "platform/host/host_signals.h"
#include "platform/host/running_command.h"
#include "platform/terminal/terminal.h"

namespace kavelo {
namespace {

// A handler can reach nothing else: the process has one terminal to give
// back, and one stack for a fault that ran out of its own.
std::atomic<Terminal*> guardedTerminal{nullptr};
alignas(16) std::array<char, 64 * 1024> faultStack;

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int otherFatalSignals[] = {SIGHUP,  SIGINT,    SIGTERM, SIGQUIT, SIGABRT, SIGPIPE,  SIGUSR1,
                                     SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                                     SIGTRAP, SIGSTKFLT, SIGPOLL, SIGPWR};

// Keeps errno as the interrupted code left it.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

bool isFault(int signal) {
  for (int fault : faultSignals)
    if (signal == fault) return true;
  return false;
}

void onFatalSignal(int signal) {
  // A command under way ends first, and is waited for: nothing of the run
  // goes on once its end has been reported. A fault is the run's own, and
  // the command is asked to end as by any other end of the run.
  endRunningCommand(isFault(signal) ? SIGTERM : signal);
  Terminal* terminal = guardedTerminal.load();
  if (terminal != nullptr) terminal->giveBack();
  // The handler was reset to the default on entry; the signal raised here
  // is delivered with it as soon as the handler returns (a fault returns
  // to the faulting instruction and meets it again).
  ::raise(signal);
}

void onStop(int) {
  const ErrnoKept kept;
  Terminal* terminal = guardedTerminal.load();
  if (terminal != nullptr) terminal->suspend();
  // Stop as the default would, and carry on from here when continued.
  struct sigaction stopping {};
  struct sigaction mine {};
  stopping.sa_handler = SIG_DFL;
  sigemptyset(&stopping.sa_mask);
  ::sigaction(SIGTSTP, &stopping, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
}

void onContinue(int) {
  const ErrnoKept kept;
  Terminal* terminal = guardedTerminal.load();
  if (terminal != nullptr) terminal->resume();
  tellRedrawListener();
}

void onResize(int) {
  Terminal* terminal = guardedTerminal.load();
  if (terminal != nullptr) terminal->noteResize();
  tellRedrawListener();
}

// The stop, the going on and a new size wait while any handler here runs:
// a SIGCONT that cut into the stop's giving back would take the terminal
// half given back, and a SIGTSTP that cut into the going on would find the
// stop's own handler not yet in place again and stop with the terminal raw.
// Each then runs once the one before has returned.
sigset_t jobControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

// Installs `handler` for `signal` unless the signal is ignored or already
// handled by someone else (the sanitizers, a caller).
void handleUnlessTaken(int signal, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = jobControlSignals();
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

// A fault from a stack that overflowed needs another stack to run on.
void provideFaultStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = faultStack.data();
  stack.ss_size = faultStack.size();
  ::sigaltstack(&stack, nullptr);
}

}  // namespace

void Terminal::giveBackOnFatalSignals() {
  guardedTerminal.store(this);
  for (int signal : otherFatalSignals) handleUnlessTaken(signal, onFatalSignal, SA_RESETHAND);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handleUnlessTaken(signal, onFatalSignal, SA_RESETHAND);
  provideFaultStack();
  for (int signal : faultSignals) handleUnlessTaken(signal, onFatalSignal, SA_RESETHAND | SA_ONSTACK);
}

void Terminal::followJobControl() {
  guardedTerminal.store(this);
  // Restarted: a stop or a new size must not cut short what the run waits
  // for. Waits that end on any signal draw the screen again and go on.
  handleUnlessTaken(SIGTSTP, onStop, SA_RESTART);
  handleUnlessTaken(SIGCONT, onContinue, SA_RESTART);
  handleUnlessTaken(SIGWINCH, onResize, SA_RESTART);
}

void Terminal::unguard(Terminal* terminal) noexcept {
  guardedTerminal.compare_exchange_strong(terminal, nullptr);
}

}  // namespace kavelo
