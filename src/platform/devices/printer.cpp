// SPDX-License-Identifier: MIT
#include "platform/devices/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return failed;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failed;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return DosStatus::success();
}

}  // namespace kavelo
