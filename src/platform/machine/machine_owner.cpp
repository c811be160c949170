// SPDX-License-Identifier: MIT
#include "platform/machine/machine_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "platform/host/host_descriptor.h"
#include "platform/host/host_walk.h"
#include "platform/host/user_database.h"

namespace kavelo {

std::string userName(uid_t user) {
  std::optional<HostUser> found = lookUpUser(user);
  if (!found || found->name.empty()) return std::to_string(user);
  return found->name;
}

namespace {

// The trees of the system itself, where no machine folder belongs: a c/
// made there, and the files a run makes, would be the system's. /dev/shm
// is one of them.
bool inSystemTree(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  auto first = normal.begin();
  if (first == normal.end() || *first != "/") return false;
  if (++first == normal.end() || first->empty()) return true;  // "/" itself
  const std::string top = first->string();
  for (const char* tree : {"etc", "usr", "bin", "sbin", "boot", "dev", "proc", "sys"}) {
    if (top == tree) return true;
  }
  if (top.starts_with("lib")) return true;
  auto second = std::next(first);
  const bool below = second != normal.end();
  // /run/user/UID is the user's own, not the system's.
  if (top == "run") return !below || *second != "user";
  return top == "var" && below && *second == "lib";
}

// The real path of an open folder, as the kernel has it now; empty where
// /proc cannot say.
std::filesystem::path realPathOf(int folder) {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), ignored);
}

std::string systemFolderLine(const MachineFolder& machine) {
  return "the machine folder " + machine.root().string() +
         " is a folder of the system, not one for a machine: set KAVELO_MACHINE to a folder of your own";
}

std::string foreignOwnerLine(const MachineFolder& machine, const std::filesystem::path& folder, uid_t ownerId,
                             std::string_view program) {
  const std::string owner = userName(ownerId);
  std::string line = "the machine folder " + machine.root().string();
  if (folder != machine.root()) line += " would be made in " + folder.string() + ", which";
  line += " belongs to " + owner + ", not to root: run " + std::string(program) + " as that user (su " + owner +
          " -c " + std::string(program) + "), or set KAVELO_MACHINE to a machine folder of root's own";
  return line;
}

// Judges the open folder `fd`, which stands at `folder`, the machine folder
// or the nearest one above it that is there.
std::optional<std::string> openFolderRefusal(const MachineFolder& machine, const std::filesystem::path& folder, int fd,
                                             std::string_view program) {
  const std::filesystem::path real = realPathOf(fd);
  if (!real.empty() && inSystemTree(real / machine.root().lexically_relative(folder))) {
    return systemFolderLine(machine);
  }
  if (::geteuid() != 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid == 0) return std::nullopt;
  return foreignOwnerLine(machine, folder, info.st_uid, program);
}

}  // namespace

std::optional<std::string> systemFolderRefusal(const MachineFolder& machine) {
  std::error_code ignored;
  const std::filesystem::path real = std::filesystem::weakly_canonical(machine.root(), ignored);
  if (!inSystemTree(machine.root()) && (real.empty() || !inSystemTree(real))) return std::nullopt;
  return systemFolderLine(machine);
}

std::optional<std::string> foreignMachineRefusal(const MachineFolder& machine, std::string_view program) {
  if (std::optional<std::string> refusal = systemFolderRefusal(machine)) return refusal;
  // The folder itself, or where it would be made, opened once: what is
  // judged is what the run then walks from, whatever is put at its path
  // after this look. Through the links that the run itself follows: a link
  // of another user that stands for the folder (put there to pass this
  // look) is not taken for what it leads to, and the walk that makes the
  // folder refuses it.
  std::filesystem::path folder = machine.root();
  HostDescriptor opened;
  for (;;) {
    opened.reset(openThroughTrustedLinks(folder, O_PATH | O_CLOEXEC));
    if (opened.valid()) break;
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  if (auto refusal = openFolderRefusal(machine, folder, opened.get(), program)) return refusal;
  struct stat info {};
  if (::fstat(opened.get(), &info) == 0 && S_ISDIR(info.st_mode)) holdWalkBase(folder, std::move(opened));
  return std::nullopt;
}

std::optional<std::string> heldMachineRefusal(const MachineFolder& machine, std::string_view program) {
  const int held = heldWalkBase(machine.root());
  if (held < 0) return std::nullopt;
  return openFolderRefusal(machine, machine.root(), held, program);
}

}  // namespace kavelo
