// SPDX-License-Identifier: MIT
#pragma once
// The host machine of a run: the machine folder and every host stand-in for
// DOS and the BIOS, put together and torn down in the right order.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine_folder.h"
#include "platform/platform.h"

namespace kavelo {


// Whatever it takes to make a machine folder for a first run failed.
struct MachineSetupError {
  std::string message;
};

class HostPlatform {
 public:
  // Finds the machine (creating it with drive C: on first use) and takes
  // over the terminal. `interpreter` is the kavelo-command that stands in
  // for a C:\COMMAND.COM that is missing. Without a machine, or for the
  // superuser on a machine of another user (machine/machine_owner.h), it
  // fills `error` and returns null, having made nothing.
  static std::unique_ptr<HostPlatform> start(const Environment& environment,
                                             const std::filesystem::path& interpreter, MachineSetupError& error);

  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  Platform& platform();
  const MachineFolder& machine() const;
  // Created when this start made the machine (its drive C:) just now.
  FolderCreation creation() const { return creation_; }
  // What the run's programs could not start and why, a line each, to be
  // said once the terminal is given back.
  const std::vector<std::string>& notes() const;
  // Gives the terminal back, with the keys typed in the run's last instant
  // and those it never used (terminal/last_keys.h); safe to call more than
  // once. The signal that a key typed last asks for (SIGINT for Ctrl+C,
  // SIGQUIT, SIGTSTP), 0 for none.
  int giveBack();

 private:
  HostPlatform(MachineFolder machine, const Environment& environment, const std::filesystem::path& interpreter,
               FolderCreation creation);

  struct Parts;
  std::unique_ptr<Parts> parts_;
  FolderCreation creation_;
};

}  // namespace kavelo
