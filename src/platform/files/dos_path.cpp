// SPDX-License-Identifier: MIT
#include "platform/files/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos/dos_device.h"
#include "platform/dos/dos_name.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"
#include "platform/host/missed_renames.h"

namespace kavelo {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

DosStatus pathNotFound() { return DosStatus::failed(DosError::PathNotFound); }

// The parts of a path after the drive, split at either separator.
std::vector<std::string_view> splitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Applies parts to the names so far; false for a malformed path. One empty
// part is allowed at the end: a trailing separator names the folder itself.
bool applyParts(std::vector<std::string>& names, const std::vector<std::string_view>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty()) {
      if (i + 1 != parts.size()) return false;
      continue;
    }
    if (part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    if (!isValidDosName(part)) return false;
    names.emplace_back(part);
  }
  return true;
}

bool holdsEntry(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string inLowerCase(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The entry of the folder that differs from the name only in case, as a
// listing of it shows; empty when there is none.
std::string listedMatch(int folder, const std::string& name) {
  int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return {};
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return {};
  }
  std::string best;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view candidate(entry->d_name);
    if (!equalsIgnoringCase(candidate, name)) continue;
    // Several entries may differ only in case; the same one wins every time.
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(listing);
  return best;
}

// The entry of the folder that the name stands for. The name as given and
// in lower case (as host files are mostly named) are looked up at once; only
// a name in neither spelling has the whole folder listed. A listing made
// while another program renames a file in the folder can leave out names
// on some file systems (see missed_renames.h): there it is made again.
std::string matchName(int folder, const std::string& name) {
  if (holdsEntry(folder, name)) return name;
  if (std::string lower = inLowerCase(name); lower != name && holdsEntry(folder, lower)) return lower;
  std::string best = listedMatch(folder, name);
  if (best.empty()) {
    lookAgainWhereRenamesCanBeMissed(HostCalls::real(), folder, [&] {
      best = listedMatch(folder, name);
      return !best.empty();
    });
  }
  return best.empty() ? name : best;
}

DosStatus folderRefused(int error) {
  if (error == ENOENT || error == ENOTDIR) return pathNotFound();
  return dosStatusFromHostError(error, HostStep::Open);
}

// Steps into a folder of the folder, through trusted links only.
DosStatus enterFolder(HostDescriptor& folder, const std::string& name) {
  HostDescriptor next(openThroughTrustedLinks(folder.get(), name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!next.valid()) return folderRefused(errno);
  folder = std::move(next);
  return DosStatus::success();
}

}  // namespace

DosResult<ResolvedPath> resolveDosPath(const MachineFolder& machine, const MachineState& state,
                                       std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return {pathNotFound(), {}};
  ResolvedPath resolved;
  resolved.drive = state.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    resolved.drive = driveLetter(path[0]);
    if (resolved.drive == 0) return {DosStatus::failed(DosError::InvalidDrive), {}};
    path.remove_prefix(2);
  }
  if (!machine.hasDrive(resolved.drive)) return {DosStatus::failed(DosError::InvalidDrive), {}};

  // "C:\WINDOWS\" names a folder: whatever it ends in must be one.
  bool namesFolder = !path.empty() && isSeparator(path.back());
  std::vector<std::string> names;
  if (path.empty() || !isSeparator(path.front())) {
    std::string_view current = state.currentDirectory(resolved.drive);
    if (current.size() > 1 && !applyParts(names, splitParts(current.substr(1)))) return {pathNotFound(), {}};
  } else {
    path.remove_prefix(1);
  }
  if (!path.empty() && !applyParts(names, splitParts(path))) return {pathNotFound(), {}};

  // A device is never a host file of its name.
  if (!names.empty() && deviceOfPath(names.back())) return {DosStatus::failed(DosError::AccessDenied), {}};

  resolved.hostPath = machine.driveFolder(resolved.drive);
  resolved.dosPath = std::string(1, resolved.drive) + ":";
  // Each name is looked up in the folder before it, held open, so the walk
  // goes only through links that may be followed.
  HostDescriptor folder(openThroughTrustedLinks(resolved.hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return {folderRefused(errno), {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = matchName(folder.get(), names[i]);
    resolved.hostPath /= name;
    resolved.dosPath += '\\';
    resolved.dosPath += name;
    if (i + 1 == names.size() && !namesFolder) break;
    if (DosStatus status = enterFolder(folder, name); !status.ok()) return {status, {}};
  }
  if (names.empty()) resolved.dosPath += '\\';
  if (resolved.hostPath.native().size() >= PATH_MAX) return {pathNotFound(), {}};
  return {DosStatus::success(), resolved};
}

DosResult<ResolvedPath> resolveDosPath(const MachineFolder& machine, std::string_view path, HostCalls& calls) {
  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  const std::string_view onDrive = hasDrive ? path.substr(2) : path;
  const bool fromTheRoot = hasDrive && !onDrive.empty() && isSeparator(onDrive.front());
  return resolveDosPath(machine, fromTheRoot ? MachineState{} : MachineState::load(machine, calls), path);
}

}  // namespace kavelo
