// SPDX-License-Identifier: MIT
#pragma once
// The standard printer of the machine (DOS handle 4): a host file that every
// byte is appended to, "prn" in the machine folder.

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/dos/dos_status.h"

namespace kavelo {

// The printer file of the machine in this host folder.
inline std::filesystem::path printerFileOf(const std::filesystem::path& machineFolder) {
  return machineFolder / "prn";
}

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
  // Bytes in order, the same way: a file copied to PRN.
  DosStatus write(std::span<const std::uint8_t> bytes);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

}  // namespace kavelo
