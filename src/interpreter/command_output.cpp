// SPDX-License-Identifier: MIT
#include "interpreter/command_output.h"

#include <unistd.h>

#include <cerrno>

namespace kavelo {

void DescriptorOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace kavelo
