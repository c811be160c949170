// SPDX-License-Identifier: MIT
#pragma once
// Writing a whole byte string to a host descriptor, for the terminal and the
// console device alike.

#include <string_view>

namespace kavelo {

// Writes every byte, going on after a signal and waiting while a
// non-blocking descriptor is full. Gives false when a write failed (a full
// disk, a pipe without reader): the rest is dropped, and a caller that has
// no use for the answer may ignore it. Uses only write and poll, so it is
// safe in a signal handler.
bool writeFully(int fd, std::string_view bytes) noexcept;

}  // namespace kavelo
