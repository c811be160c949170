// SPDX-License-Identifier: MIT
#pragma once
// Whether a session shows the lines it reads: a terminal that echoes shows
// what the user types by itself; a file, a pipe or a terminal that does not
// echo (the screen of a run, which shows only what a program reads, as the
// DOS console does) leaves it to the session.

#include "interpreter/command_interpreter.h"

namespace kavelo {

InputEcho inputEchoOf(int fd);

}  // namespace kavelo
