// SPDX-License-Identifier: MIT
#pragma once
// The host machine of a run: the machine folder and every host stand-in for
// DOS and the BIOS, put together and torn down in the right order.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kavelo {

class MachineFolder;

// Whatever it takes to make a machine folder for a first run failed.
struct MachineSetupError {
  std::string message;
};

class HostPlatform {
 public:
  // Finds the machine (creating it with drive C: and C:\COMMAND.COM on first
  // use) and takes over the terminal. `interpreter` is the kavelo-command
  // that a new machine's COMMAND.COM links to. Without a machine it fills
  // `error` and returns null.
  static std::unique_ptr<HostPlatform> start(const Environment& environment,
                                             const std::filesystem::path& interpreter, MachineSetupError& error);

  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  Platform& platform();
  const MachineFolder& machine() const;
  // Gives the terminal back; safe to call more than once.
  void giveBack();

 private:
  HostPlatform(MachineFolder machine, const Environment& environment);

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kavelo
