// SPDX-License-Identifier: MIT
#pragma once
// The host folder that holds the whole DOS machine: one subfolder per drive,
// named by the drive's lower-case letter ("c" is drive C:), and the
// machine's lasting state beside them. A drive whose folder is missing does
// not exist.
//
// Where it is: $KAVELO_MACHINE when set, else $XDG_DATA_HOME/kavelo/machine,
// else ~/.local/share/kavelo/machine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/machine/environment.h"

namespace kavelo {

enum class FolderCreation : std::uint8_t { Existing, Created };

struct FolderSetup {
  // Created when drive C: was made just now: a fresh machine.
  FolderCreation creation = FolderCreation::Existing;
  std::error_code error;
  // Where the folder reached is one the runner may not use (see
  // machine_owner.h): the line that says why. Nothing was made in it.
  std::optional<std::string> refusal;
  bool ok() const { return !error && !refusal; }
};

// Judges the machine folder the process holds: nullopt, or why it may not
// be used.
using FolderJudge = std::function<std::optional<std::string>()>;

class MachineFolder {
 public:
  explicit MachineFolder(std::filesystem::path root);

  // Finds where the machine lives; creates nothing. nullopt only when the
  // environment names no folder and the user has no home folder either.
  static std::optional<MachineFolder> locate(const EnvironmentLookup& environment);

  // Makes the machine folder and drive C: when they are missing. A machine
  // folder without drive C: counts as fresh and gets one. The folders are
  // walked from the one the process holds (see host_walk.h), and the
  // machine folder reached is held in turn and given to `judge` before
  // anything is made in it: a line from it is the setup's refusal.
  FolderSetup ensureCreated(const FolderJudge& judge = {}) const;

  const std::filesystem::path& root() const { return root_; }
  // The host folder of a drive letter (either case), whether it exists or
  // not. Letters outside A to Z have no folder: an empty path.
  std::filesystem::path driveFolder(char drive) const;
  bool hasDrive(char drive) const;
  // Where the current drive and directories are kept, and the lock that
  // guards their changes.
  std::filesystem::path stateFile() const { return root_ / "state"; }
  std::filesystem::path stateLockFile() const { return root_ / "state.lock"; }
  // Where the name of the picture that the last run copied is kept.
  std::filesystem::path currentPictureFile() const { return root_ / "current-picture"; }

 private:
  std::filesystem::path root_;
};

// 'a'..'z' and 'A'..'Z' as the upper-case drive letter; 0 for anything else.
char driveLetter(char letter);

}  // namespace kavelo
