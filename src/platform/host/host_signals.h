// SPDX-License-Identifier: MIT
#pragma once
// SIGINT, SIGTERM and SIGHUP as requests to end the run. The handler only
// records the signal and tells whoever listens (the break check); it never
// ends the process itself, so nothing is left half done.

#include <signal.h>

namespace kavelo {

using SignalListener = void (*)(void* context, int signal);

// Installs the handlers (without SA_RESTART, so a blocked wait returns).
// A signal that was ignored when the process started (under nohup, in a
// script's background job) stays ignored.
void installEndSignals(SignalListener listener, void* context);
// Puts the handlers that were there before back.
void removeEndSignals();

// Ends the process by `signal`, as its default action does, so that whoever
// waits for it (a shell running a loop) sees it die by the signal; does
// nothing for a signal that is no end signal, or that was ignored when the
// process started. SIGQUIT, which a user sends with Ctrl+\, ends it the
// same way. For after the handlers have been removed. Job: the
// signal goes to the process's whole group, as the terminal sends the one
// its keys make, so that a script the process runs under ends with it.
enum class SignalReach { Process, Job };
void endByEndSignal(int signal, SignalReach reach);

// Who hears that the terminal went on after a stop or has a new size (the
// break check, which has the screen drawn again before the next step).
// Called from a signal handler; null to stop.
using RedrawListener = void (*)(void* context);
void listenForRedraw(RedrawListener listener, void* context);
// For the terminal's signal handlers.
void tellRedrawListener();

// The last end signal received, 0 when none.
int pendingEndSignal();
// For a handler of a signal that ends a program as the end signals do
// (SIGQUIT in the command interpreter): counted as received.
void noteEndSignal(int signal);

// The end signals and those after which a waiting run draws its screen
// again (SIGWINCH, SIGCONT), for masking them around a wait.
sigset_t waitSignalSet();

// Holds the end signals (SIGQUIT too) back for its lifetime, once their
// handlers are gone: a file written meanwhile is put in place whole, or not
// at all, and a signal that came meanwhile ends the process as soon as it
// is over.
class EndSignalsHeldBack {
 public:
  EndSignalsHeldBack();
  ~EndSignalsHeldBack();
  EndSignalsHeldBack(const EndSignalsHeldBack&) = delete;
  EndSignalsHeldBack& operator=(const EndSignalsHeldBack&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace kavelo
