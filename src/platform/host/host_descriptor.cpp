// SPDX-License-Identifier: MIT
#include "platform/host/host_descriptor.h"

#include <unistd.h>

#include <utility>

namespace kavelo {

// A move swaps -1 into the source, so the source's later reset closes nothing and the descriptor
// keeps a single owner that closes it.
HostDescriptor::HostDescriptor(HostDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

void HostDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace kavelo
