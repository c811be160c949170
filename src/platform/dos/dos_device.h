// SPDX-License-Identifier: MIT
#pragma once
// The devices of DOS. Their names (NUL, CON, PRN, AUX, COM1 to COM4, LPT1
// to LPT3, CLOCK$) name the device in every folder, with or without an
// extension and with or without a colon after them: "C:\WINDOWS\NUL.JPG"
// and "nul:" are NUL. A file of such a name cannot be made or opened, on
// the host no more than under DOS.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavelo {

enum class DosDevice : std::uint8_t {
  Nul,      // takes everything and keeps nothing
  Console,  // the screen and the keyboard
  Printer,  // PRN: the machine's printer file
  Other,    // a port or the clock, with nothing behind it on this machine
};

struct DeviceName {
  DosDevice device = DosDevice::Other;
  std::string_view name;  // as DOS writes it: "PRN", "CLOCK$"
};

// The device that a DOS path names by its last name; nullopt for a file.
std::optional<DeviceName> deviceOfPath(std::string_view dosPath);

}  // namespace kavelo
