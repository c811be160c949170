// SPDX-License-Identifier: MIT
#pragma once
// How the host's file errors (errno values) read as DOS answers. The same
// host error means different things at different moments: a missing name
// while opening is the file, while creating it can only be the folder.

#include <cstdint>

#include "platform/dos/dos_status.h"

namespace kavelo {

enum class HostStep : std::uint8_t {
  Open,      // opening an existing file, or looking a name up
  Create,    // making a file
  Transfer,  // reading, writing, moving the file pointer
  Close,     // writing out and putting new contents in place
};

DosStatus dosStatusFromHostError(int hostError, HostStep step);

}  // namespace kavelo
