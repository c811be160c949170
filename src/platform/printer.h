#pragma once
// The standard printer of the machine (DOS handle 4): a host file that every
// byte is appended to, "prn" in the machine folder.

#include <cstdint>
#include <filesystem>

#include "platform/dos_status.h"

namespace kavelo {

class HostPrinter {
 public:
  explicit HostPrinter(std::filesystem::path file);
  ~HostPrinter();
  HostPrinter(const HostPrinter&) = delete;
  HostPrinter& operator=(const HostPrinter&) = delete;

  // One byte, written through at once: what the printer got is on disk
  // whatever ends the run. A printer that cannot be opened or written
  // answers with a critical error of the character device.
  DosStatus write(std::uint8_t byte);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

}  // namespace kavelo
