// SPDX-License-Identifier: MIT
#include "platform/devices/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/host/host_walk.h"
#include "platform/host/host_write.h"

namespace kavelo {

namespace {

// Opened on the first byte, so a run that prints nothing makes no file.
// Through the user's own links only: a prn that another user linked
// elsewhere is not written. Without waiting, and only when it is a plain
// file: a FIFO or a device put there does not hold the run up or take
// what it prints, and a name another user may have given a file of the
// runner's (a hard link, where the kernel allows one) is not written
// through.
int openPrinterFile(const std::filesystem::path& file) {
  int fd = openThroughTrustedLinks(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !isUntrustedHardLink(info)) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

HostPrinter::HostPrinter(std::filesystem::path file) : file_(std::move(file)) {}

HostPrinter::~HostPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

DosStatus HostPrinter::write(std::uint8_t byte) { return write(std::span(&byte, 1)); }

DosStatus HostPrinter::write(std::span<const std::uint8_t> bytes) {
  const DosStatus failed = DosStatus::criticalError(CriticalError::GeneralFailure, DeviceKind::Character);
  if (fd_ < 0) {
    fd_ = openPrinterFile(file_);
    if (fd_ < 0) return failed;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return writeFully(fd_, text) ? DosStatus::success() : failed;
}

}  // namespace kavelo
