// SPDX-License-Identifier: MIT
#include "interpreter/input_echo.h"

#include <termios.h>

namespace kavelo {

// Reads the descriptor's terminal mode; where that fails, as on a pipe, the session shows lines.
InputEcho inputEchoOf(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return InputEcho::Shown;
  return (mode.c_lflag & ECHO) != 0 ? InputEcho::NotShown : InputEcho::Shown;
}

}  // namespace kavelo
