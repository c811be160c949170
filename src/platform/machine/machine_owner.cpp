// SPDX-License-Identifier: MIT
#include "platform/machine/machine_owner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kavelo {

std::string userName(uid_t user) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || found->pw_name[0] == '\0') {
    return std::to_string(user);
  }
  return found->pw_name;
}

std::optional<std::string> foreignMachineRefusal(const MachineFolder& machine, std::string_view program) {
  if (::geteuid() != 0) return std::nullopt;
  // The folder itself, or where it would be made.
  std::filesystem::path folder = machine.root();
  struct stat info {};
  while (::stat(folder.c_str(), &info) != 0) {
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  if (info.st_uid == 0) return std::nullopt;
  const std::string owner = userName(info.st_uid);
  std::string line = "the machine folder " + machine.root().string();
  if (folder != machine.root()) line += " would be made in " + folder.string() + ", which";
  line += " belongs to " + owner + ", not to root: run " + std::string(program) + " as that user (su " + owner +
          " -c " + std::string(program) + "), or set KAVELO_MACHINE to a machine folder of root's own";
  return line;
}

}  // namespace kavelo
