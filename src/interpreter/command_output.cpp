// SPDX-License-Identifier: MIT
#include "interpreter/command_output.h"

#include "platform/host/host_write.h"

namespace kavelo {

// Sends the bytes on in one of three forms: through journal_, which persists between writes, with
// control bytes shown, or unchanged.
void DescriptorOutput::write(std::string_view bytes) {
  if (controls_ == ControlBytes::Journal) {
    writeFully(fd_, journal_.feed(bytes));
    return;
  }
  if (controls_ == ControlBytes::Shown) {
    writeFully(fd_, withControlBytesShown(bytes, glyphs_));
    return;
  }
  writeFully(fd_, bytes);
}

}  // namespace kavelo
