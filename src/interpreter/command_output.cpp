// SPDX-License-Identifier: MIT
#include "interpreter/command_output.h"

#include "platform/host/host_write.h"

namespace kavelo {

void DescriptorOutput::write(std::string_view bytes) { writeFully(fd_, bytes); }

}  // namespace kavelo
