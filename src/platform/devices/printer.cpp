// SPDX-License-Identifier: MIT
#include "platform/devices/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "platform/host/host_walk.h"
#include "platform/host/host_write.h"

namespace kavelo {

HostPrinter::HostPrinter(std::filesystem::path file) : file_(std::move(file)) {}

HostPrinter::~HostPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

DosStatus HostPrinter::write(std::uint8_t byte) { return write(std::span(&byte, 1)); }

DosStatus HostPrinter::write(std::span<const std::uint8_t> bytes) {
  const DosStatus failed = DosStatus::criticalError(CriticalError::GeneralFailure, DeviceKind::Character);
  if (fd_ < 0) {
    // Opened on the first byte, so a run that prints nothing makes no file.
    // Through the user's own links only: a prn that another user linked
    // elsewhere is not written.
    fd_ = openThroughTrustedLinks(file_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return failed;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return writeFully(fd_, text) ? DosStatus::success() : failed;
}

}  // namespace kavelo
