// SPDX-License-Identifier: MIT
#pragma once
// Waiting for a program the run started: its end, its exit code, and what
// the run does for it meanwhile (an end signal passed on, a stop undone).

#include <sys/types.h>

#include <cstdint>

namespace kavelo {

// Whether a child that inherits the console also gets the terminal's keys
// for itself, Ctrl+C included, as a DOS command gets Ctrl+Break.
enum class KeyboardHandover : std::uint8_t { Kept, ToChild };

// The exit code a finished child gives the run; 128 plus the signal that
// ended it.
int exitCodeOf(int status);

// Makes `group` the one the terminal's keys (and so Ctrl+C) go to. Safe in
// a freshly forked child.
void giveKeyboardTerminalTo(pid_t group);

// Takes the terminal's keys back for the run, from `child`'s group that had
// them; a terminal someone else holds by now (the shell, the run having
// been stopped or sent to the background meanwhile) stays theirs.
void takeKeyboardTerminalFrom(pid_t child);

// DOS knows no suspending of a program: a command that was stopped (by a
// Ctrl+Z, say) is let go on, with every process of its group, or the run
// would wait for it for ever. `status` is waitpid's.
void continueIfStopped(pid_t child, int status, KeyboardHandover keyboard);

// Passes an end signal for the run on to the child, unless it was the last
// one passed on. Tells whether it passed one on now.
bool forwardEndSignal(pid_t child, int& forwarded);

// Waits for the child; an end signal for the run is passed on to it, so
// the run ends the same way while it waits. Gives its exit code.
int waitFor(pid_t child, int& forwarded, KeyboardHandover keyboard);

}  // namespace kavelo
