// SPDX-License-Identifier: MIT
#pragma once
// The state that DOS keeps for the whole machine and that outlasts every
// program: the current drive and the current directory of each drive. Every
// program reads it when it needs it; only the commands that change them
// write it.
//
// It lives in the file "state" of the machine folder, a text file of lines
// ended by LF:
//
//   kavelo machine state 1
//   drive C
//   dir C \WINDOWS
//   dir D \GAMES\OLD
//   end
//
// The first line names the format. "drive" gives the current drive, once.
// Each "dir" line gives one drive's current directory, from its root, as
// the path on that drive ("\" is the root); a drive without one is at its
// root. "end" closes the file and nothing may follow it. A file that breaks
// any of these rules, or cannot be read, or names a current drive whose
// folder is gone, counts as missing: drive C: with every current directory
// at the root.
//
// Changes are a read-modify-write under an exclusive flock on "state.lock",
// and the new file takes the old one's place by rename only once it is
// fully on disk, so programs running at once see either the old state or
// the new one and no change is lost.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_status.h"
#include "platform/host/host_calls.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

class MachineState {
 public:
  // The upper-case letter of the current drive.
  char currentDrive() const { return currentDrive_; }
  // The current directory of a drive (either case) from its root: "\" or
  // "\WINDOWS". "\" for a letter outside A to Z.
  const std::string& currentDirectory(char drive) const;

  // Changes of this copy only; false, and nothing changed, for a letter
  // outside A to Z or a directory that is not a clean path from the root.
  bool changeDrive(char drive);
  bool changeDirectory(char drive, std::string_view directory);

  std::string encode() const;
  // nullopt when the text breaks the format.
  static std::optional<MachineState> decode(std::string_view text);

  // The state as it is now; the default one when it is missing or broken,
  // or when its current drive has no folder any more.
  // Where a writer's rename can be missed, it is read under the lock
  // (`calls` tells the file system).
  static MachineState load(const MachineFolder& machine, HostCalls& calls = HostCalls::real());
  // Locked read-modify-write of the state file. The state after the change
  // comes with the status. InvalidDrive for a letter outside A to Z,
  // PathNotFound for a directory that is not a clean path from the root,
  // host failures as the file services report them. The new state file is
  // written through `calls`.
  static DosResult<MachineState> setCurrentDrive(const MachineFolder& machine, char drive,
                                                 HostCalls& calls = HostCalls::real());
  static DosResult<MachineState> setCurrentDirectory(const MachineFolder& machine, char drive,
                                                     std::string_view directory, HostCalls& calls = HostCalls::real());

  bool operator==(const MachineState&) const = default;

 private:
  char currentDrive_ = 'C';
  // Empty means the root.
  std::array<std::string, 26> directories_{};
};

}  // namespace kavelo
