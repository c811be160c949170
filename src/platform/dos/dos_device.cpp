// SPDX-License-Identifier: MIT
#include "platform/dos/dos_device.h"

#include <array>

#include "platform/dos/dos_name.h"

namespace kavelo {

namespace {

// Looks up the last part of a DOS path in a fixed table, without asking the host's file system;
// the ports and the clock share one kind, so only the returned name tells them apart.
constexpr std::array<DeviceName, 12> devices{{
    {DosDevice::Nul, "NUL"},
    {DosDevice::Console, "CON"},
    {DosDevice::Printer, "PRN"},
    {DosDevice::Other, "AUX"},
    {DosDevice::Other, "COM1"},
    {DosDevice::Other, "COM2"},
    {DosDevice::Other, "COM3"},
    {DosDevice::Other, "COM4"},
    {DosDevice::Other, "LPT1"},
    {DosDevice::Other, "LPT2"},
    {DosDevice::Other, "LPT3"},
    {DosDevice::Other, "CLOCK$"},
}};

}  // namespace

std::optional<DeviceName> deviceOfPath(std::string_view dosPath) {
  // "NUL:" is NUL, as DOS takes a device's name with a colon after it.
  if (dosPath.ends_with(':')) dosPath.remove_suffix(1);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = dosPath.substr(dosPath.find_last_of("\\/:") + 1);
  // Cut at the first dot, not the last: "NUL.TAR.GZ" gives "NUL".
  std::string_view base = name.substr(0, name.find('.'));
  for (const DeviceName& device : devices) {
    if (equalsIgnoringCase(base, device.name)) return device;
  }
  return std::nullopt;
}

}  // namespace kavelo
