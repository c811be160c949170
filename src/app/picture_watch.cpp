// SPDX-License-Identifier: MIT
#include "app/picture_watch.h"

#include <sys/stat.h>

#include "platform/files/dos_path.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

// Tells whether TEMP.JPG was replaced by comparing two stamps of it. The constructor takes the
// first, so the object must be made before the run; replacedPicture resolves the path afresh and
// takes the second. The machine is held by reference and must outlive the watch.
std::optional<std::filesystem::path> temporaryPicturePath(const MachineFolder& machine) {
  // A full path, so the current drive and directories play no part.
  DosResult<ResolvedPath> resolved = resolveDosPath(machine, MachineState{}, "C:\\WINDOWS\\TEMP.JPG");
  if (!resolved.ok()) return std::nullopt;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(resolved.value.hostPath, error);
  if (error) return std::nullopt;
  return absolute;
}

PictureWatch::PictureWatch(const MachineFolder& machine) : machine_(machine), before_(stampOf(temporaryPicturePath(machine))) {}

std::optional<PictureWatch::Stamp> PictureWatch::stampOf(const std::optional<std::filesystem::path>& path) {
  struct stat info {};
  // A missing path, a failed stat and anything but a regular file all give no stamp.
  if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Stamp{info.st_dev, info.st_ino, info.st_ctim};
}

std::optional<std::filesystem::path> PictureWatch::replacedPicture() const {
  std::optional<std::filesystem::path> now = temporaryPicturePath(machine_);
  std::optional<Stamp> after = stampOf(now);
  if (!after) return std::nullopt;
  // Without an earlier stamp this is false, so a file that first appears during the run counts as
  // new. The change time matters because a freed inode number can be used again.
  bool same = before_ && before_->device == after->device && before_->inode == after->inode &&
              before_->changed.tv_sec == after->changed.tv_sec && before_->changed.tv_nsec == after->changed.tv_nsec;
  if (same) return std::nullopt;
  return now;
}

}  // namespace kavelo
