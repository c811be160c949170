// SPDX-License-Identifier: MIT
#pragma once
// Writing a whole byte string to a host descriptor: for the terminal, the
// console device, the printer, the machine's state and the interpreter's
// output alike.

#include <string_view>

#include "platform/host/host_calls.h"

namespace kavelo {

// Writes every byte, going on after a signal and waiting while a
// non-blocking descriptor is full. Gives false when a write failed (a full
// disk, a pipe without reader), with errno telling why; a write that takes
// no byte at all counts as a full disk (ENOSPC). The rest is then dropped,
// and a caller that has no use for the answer may ignore it.
//
// Once the process has been asked to end (an end signal, see
// host_signals.h), a terminal or a pipe that takes nothing for a moment
// holds it up no longer: the rest is dropped, as for any program killed in
// a write, with errno EINTR; and once one has been found so, later writes
// to one wait no more. Uses only calls that are safe in a signal handler
// that keeps errno.
bool writeFully(int fd, std::string_view bytes) noexcept;

// The same, waiting a moment at most for a terminal or a pipe that takes
// nothing, asked to end or not: for what a signal handler writes.
bool writeBriefly(int fd, std::string_view bytes) noexcept;

// The same through `calls`, where a test may make a write fail.
bool writeFully(HostCalls& calls, int fd, std::string_view bytes);

}  // namespace kavelo
