#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kavelo {

HostPrinter::HostPrinter(std::filesystem::path file) : file_(std::move(file)) {}

HostPrinter::~HostPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

DosStatus HostPrinter::write(std::uint8_t byte) {
  const DosStatus failed = DosStatus::criticalError(CriticalError::GeneralFailure, DeviceKind::Character);
  if (fd_ < 0) {
    // Opened on the first byte, so a run that prints nothing makes no file.
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return failed;
  }
  for (;;) {
    const ssize_t written = ::write(fd_, &byte, 1);
    if (written == 1) return DosStatus::success();
    if (written < 0 && errno == EINTR) continue;
    return failed;
  }
}

}  // namespace kavelo
