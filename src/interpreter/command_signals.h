// SPDX-License-Identifier: MIT
#pragma once
// The signals that end kavelo-command: those that end a run (SIGINT,
// SIGTERM, SIGHUP) and SIGQUIT, which a user at the terminal sends with
// Ctrl+\. A command in hand that replaces a file gives up at once when one
// arrives; everything else finishes the command first.

namespace kavelo {

// Installs the handlers (they only record the signal). A signal that was
// ignored when the program started stays ignored.
void installCommandEndSignals();
// Puts the handlers that were there before back.
void removeCommandEndSignals();

// The end signal received since the handlers were installed, 0 when none.
int commandEndSignal();

}  // namespace kavelo
