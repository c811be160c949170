// SPDX-License-Identifier: MIT
#include "platform/machine/machine_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_descriptor.h"
#include "platform/host/host_walk.h"
#include "platform/host/user_database.h"

namespace kavelo {

namespace {

// A variable set to an empty text counts as unset, so locate goes on to its next choice.
std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> homeFolder(const EnvironmentLookup& environment) {
  if (auto home = nonEmpty(environment, "HOME")) return home;
  std::optional<HostUser> found = lookUpUser(::getuid());
  if (!found || found->home.empty()) return std::nullopt;
  return found->home;
}

std::filesystem::path absoluteOf(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  // When absolute fails it gives an empty path, and the path is kept as it came. The normal form
  // is worked out from the text alone, without looking at links: /a/b/../c becomes /a/c.
  return absolute.empty() ? path : absolute.lexically_normal();
}

}  // namespace

char driveLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return letter;
  return 0;
}

MachineFolder::MachineFolder(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<MachineFolder> MachineFolder::locate(const EnvironmentLookup& environment) {
  // Made absolute now, so that a later change of the working folder does
  // not move the machine.
  if (auto machine = nonEmpty(environment, "KAVELO_MACHINE")) return MachineFolder(absoluteOf(*machine));
  auto dataHome = nonEmpty(environment, "XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and is to be ignored.
  if (dataHome && std::filesystem::path(*dataHome).is_absolute()) {
    return MachineFolder(absoluteOf(std::filesystem::path(*dataHome) / "kavelo" / "machine"));
  }
  auto home = homeFolder(environment);
  if (!home) return std::nullopt;
  return MachineFolder(absoluteOf(std::filesystem::path(*home) / ".local" / "share" / "kavelo" / "machine"));
}

// The folders are made the way every path is walked: a name at a time,
// through the user's own and root's links only, so that no link of another
// user on the way chooses where they are made.
FolderSetup MachineFolder::ensureCreated(const FolderJudge& judge) const {
  FolderSetup setup;
  HostDescriptor reached;
  if (int error = makeFoldersThroughTrustedLinks(root_, reached); error != 0) {
    setup.error = std::error_code(error, std::generic_category());
    return setup;
  }
  // A folder that was not there to be judged, or was another user's link
  // then, may be another's now.
  holdWalkBase(root_, std::move(reached));
  if (judge && (setup.refusal = judge())) return setup;
  const int machine = heldWalkBase(root_);
  // mkdirat tells whether this call made it, so of two programs starting
  // at once on a fresh machine only one sees it as new.
  if (::mkdirat(machine, "c", 0777) == 0) {
    setup.creation = FolderCreation::Created;
    return setup;
  }
  // A drive folder that is there stays as it is; a link there is judged by
  // the walks of the run, and a file there is no drive.
  int error = errno;
  struct stat drive {};
  if (error == EEXIST && ::fstatat(machine, "c", &drive, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(drive.st_mode) || S_ISLNK(drive.st_mode))) {
    return setup;
  }
  setup.error = std::error_code(error, std::generic_category());
  return setup;
}

std::filesystem::path MachineFolder::driveFolder(char drive) const {
  char letter = driveLetter(drive);
  if (letter == 0) return {};
  // Either case of the letter ends at the same folder: 'c' and 'C' both become 'C', and 'C' - 'A'
  // + 'a' is 'c'.
  return root_ / std::string(1, static_cast<char>(letter - 'A' + 'a'));
}

bool MachineFolder::hasDrive(char drive) const {
  std::filesystem::path folder = driveFolder(drive);
  if (folder.empty()) return false;
  // Looked up in the machine folder the process holds, where it holds one.
  if (const int held = heldWalkBase(root_); held >= 0) {
    struct stat info {};
    return ::fstatat(held, folder.filename().c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  std::error_code ignored;
  return std::filesystem::is_directory(folder, ignored);
}

}  // namespace kavelo
