// SPDX-License-Identifier: MIT
#pragma once
// The host file of C:\WINDOWS\TEMP.JPG, watched across a run: whether the
// run's COPY put a new picture there. A COPY never writes in place, so a
// picture it made is a new file (another inode, a new change time), which
// tells it from one that stayed.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/machine/machine_folder.h"

namespace kavelo {

// The absolute host path of C:\WINDOWS\TEMP.JPG, as the run's COPY finds
// it; nothing when the machine has no such folder or a link of another
// user stands on the way.
std::optional<std::filesystem::path> temporaryPicturePath(const MachineFolder& machine);

class PictureWatch {
 public:
  // Notes the file as it is before the run.
  explicit PictureWatch(const MachineFolder& machine);

  // The absolute host path of a picture put there since, if one was.
  std::optional<std::filesystem::path> replacedPicture() const;

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
  };
  static std::optional<Stamp> stampOf(const std::optional<std::filesystem::path>& path);

  const MachineFolder& machine_;
  std::optional<Stamp> before_;
};

}  // namespace kavelo
