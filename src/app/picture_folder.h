// SPDX-License-Identifier: MIT
#pragma once
// The machine's folder of pictures, C:\WINDOWS, and the list beside it, as
// the host side sees them: where they are, and what the run's COPY would
// find for a name of the list. Nothing here is used by a run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_mend.h"
#include "platform/machine/machine_folder.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

// The host file of c:\backgrnd.lst, found as a run finds it (the name in
// any case), whether it is there or not.
std::filesystem::path listFileOf(const MachineFolder& machine);

// Whether a name is that of the run's copy, temp.jpg, in any case.
bool isTemporaryPicture(std::string_view name);

class PictureFolder {
 public:
  // nullopt when the machine has no drive C: or no such folder, or a link
  // of another user stands on the way.
  static std::optional<PictureFolder> of(const MachineFolder& machine);

  const std::filesystem::path& hostPath() const { return hostPath_; }

  // What the run's COPY, in C:\WINDOWS, finds for a name of the list: a
  // plain file that is not temp.jpg, and whether it is one of this
  // folder's own.
  OldEntry find(std::string_view name) const;

  // The pictures of the folder, by name (picture_kinds.h): plain files,
  // or the user's own links to them, never temp.jpg. Those that COPY can
  // be given go to `listable`, the others (a name DOS cannot hold, a
  // device's name) to `unlistable`. False when the folder cannot be read.
  bool pictures(std::vector<std::string>& listable, std::vector<std::string>& unlistable) const;

 private:
  PictureFolder(const MachineFolder& machine, std::filesystem::path hostPath, std::string dosPath);

  const MachineFolder* machine_;
  std::filesystem::path hostPath_;
  std::string dosPath_;  // "C:\windows", as the host has it
  MachineState copyState_;  // the machine's state once the run's CD is done
};

}  // namespace kavelo
