// SPDX-License-Identifier: MIT
#include "platform/host/controlling_terminal.h"

#include <termios.h>
#include <unistd.h>

namespace kavelo {

// The terminal names its session only to a process it is the controlling
// terminal of.
bool isControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetsid(fd) >= 0; }

}  // namespace kavelo
