// SPDX-License-Identifier: MIT
#pragma once
// New files with no name until complete, or, on a host whose file systems
// cannot make them, with a name from the start: tests of file replacement
// run both ways.

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/host/host_calls.h"

namespace kavelo::testing {

// The host as it is, but one whose file systems cannot make unnamed files.
class WithoutUnnamedFiles : public HostCalls {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return HostCalls::open(path, flags, mode);
  }
};

enum class NewFiles : std::uint8_t { Unnamed, Named };

inline std::string nameOfNewFiles(NewFiles kind) { return kind == NewFiles::Unnamed ? "Unnamed" : "Named"; }

}  // namespace kavelo::testing
