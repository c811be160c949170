#pragma once
// Writing a whole byte string to a host descriptor, for the terminal and the
// console device alike.

#include <string_view>

namespace kavelo {

// Writes every byte, going on after a signal and waiting while a
// non-blocking descriptor is full. A failed write is not noticed: the output
// goes on. Uses only write and poll, so it is safe in a signal handler.
void writeFully(int fd, std::string_view bytes) noexcept;

}  // namespace kavelo
