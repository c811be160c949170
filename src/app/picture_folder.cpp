// SPDX-License-Identifier: MIT
#include "app/picture_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_device.h"
#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"
#include "platform/host/host_walk.h"
#include "platform/host/picture_kinds.h"

namespace kavelo {

namespace {

// Turns DOS names into host files through resolveDosPath and then checks by stat what kind of file
// was reached. PictureFolder::of makes the object, whose constructor prepares one MachineState
// that find uses for each lookup. find goes from a name to the file it reaches, while pictures
// goes the other way, from the directory's entries to the names COPY can take. Both pass over the
// folder's own temp.jpg.
bool isPlainFile(int at, const std::filesystem::path& path) {
  struct stat info {};
  return statThroughTrustedLinks(at, path, info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::filesystem::path listFileOf(const MachineFolder& machine) {
  DosResult<ResolvedPath> list = resolveDosPath(machine, MachineState{}, "C:\\backgrnd.lst");
  // A failed resolution still gives a path, directly in the folder of drive C: and in lower case.
  return list.ok() ? list.value.hostPath : machine.driveFolder('C') / "backgrnd.lst";
}

bool isTemporaryPicture(std::string_view name) { return equalsIgnoringCase(name, "temp.jpg"); }

PictureFolder::PictureFolder(const MachineFolder& machine, std::filesystem::path hostPath, std::string dosPath)
    : machine_(&machine), hostPath_(std::move(hostPath)), dosPath_(std::move(dosPath)), copyState_(MachineState::load(machine)) {
  // substr(2) drops the drive, so "C:\windows" becomes "\windows". A dosPath_ shorter than two
  // characters would make substr throw.
  copyState_.changeDirectory('C', std::string_view(dosPath_).substr(2));
}

std::optional<PictureFolder> PictureFolder::of(const MachineFolder& machine) {
  DosResult<ResolvedPath> folder = resolveDosPath(machine, MachineState{}, "C:\\WINDOWS");
  struct stat info {};
  if (!folder.ok() || statThroughTrustedLinks(folder.value.hostPath, info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return PictureFolder(machine, folder.value.hostPath, folder.value.dosPath);
}

OldEntry PictureFolder::find(std::string_view name) const {
  OldEntry entry{std::string(name), false, std::nullopt};
  DosResult<ResolvedPath> found = resolveDosPath(*machine_, copyState_, name);
  if (!found.ok() || !isPlainFile(AT_FDCWD, found.value.hostPath)) return entry;
  const std::string_view dosPath = found.value.dosPath;
  // With dosPath_ "C:\windows" (10 characters), "C:\windows\a.jpg" is in the folder.
  // "C:\windows2\a.jpg" fails at index 10, and "C:\windows\sub\a.jpg" at the search from 11. The
  // size test comes first, so index 10 exists.
  const bool inFolder = dosPath.size() > dosPath_.size() && dosPath.starts_with(dosPath_) &&
                        dosPath[dosPath_.size()] == '\\' && dosPath.find('\\', dosPath_.size() + 1) == std::string_view::npos;
  if (inFolder && isTemporaryPicture(found.value.name())) return entry;
  entry.present = true;
  // A file outside the folder is present too, but standsFor stays empty.
  if (inFolder) entry.standsFor = std::string(found.value.name());
  return entry;
}

bool PictureFolder::pictures(std::vector<std::string>& listable, std::vector<std::string>& unlistable) const {
  const int fd = openThroughTrustedLinks(hostPath_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* folder = ::fdopendir(fd);
  // fdopendir takes the descriptor over only when it succeeds; after that closedir closes it.
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // The bare entry name is looked up relative to the open directory, so hostPath_ is not walked
    // again for each entry.
    if (!hasPictureName(name) || isTemporaryPicture(name) || !isPlainFile(::dirfd(folder), name)) continue;
    const bool copyCanTakeIt = isValidDosName(name) && !deviceOfPath(name);
    (copyCanTakeIt ? listable : unlistable).push_back(name);
  }
  ::closedir(folder);
  return true;
}

}  // namespace kavelo
