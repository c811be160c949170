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
// and a caller that has no use for the answer may ignore it. Uses only write
// and poll, so it is safe in a signal handler that keeps errno.
bool writeFully(int fd, std::string_view bytes) noexcept;

// The same through `calls`, where a test may make a write fail.
bool writeFully(HostCalls& calls, int fd, std::string_view bytes);

}  // namespace kavelo
