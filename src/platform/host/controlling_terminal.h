// SPDX-License-Identifier: MIT
#pragma once
// Whether a descriptor is the process's own terminal.

namespace kavelo {

// True when `fd` is the controlling terminal of the process: the one whose
// keys and job control are its own. A terminal the process merely holds
// (started by setsid with the shell's terminal as its input, say) belongs
// to another session, and its keys to whoever is in that session's front.
bool isControllingTerminal(int fd);

}  // namespace kavelo
