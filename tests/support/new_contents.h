// SPDX-License-Identifier: MIT
#pragma once
// Whether a program is writing the new contents of a file in a folder. Such
// contents have no name of their own until they are complete, so they show
// only among the open files of the writing process: as "FOLDER/#123
// (deleted)" for an unnamed file, or as a ".kavelo-" name.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/child_processes.h"

namespace kavelo::testing {

inline bool writesNewContentsIn(int pid, const std::filesystem::path& folder) {
  std::error_code ignored;
  const std::string inFolder = folder.string() + "/";
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    if (!target.starts_with(inFolder)) continue;
    std::string name = target.substr(inFolder.size());
    if (name.starts_with(".kavelo-") || (name.starts_with("#") && name.ends_with(" (deleted)"))) return true;
  }
  return false;
}

// The same for any child of `parent` (the command interpreter of a run).
inline bool childWritesNewContentsIn(int parent, const std::filesystem::path& folder) {
  for (int child : childrenOf(parent)) {
    if (writesNewContentsIn(child, folder)) return true;
  }
  return false;
}

// The same for any process at all, for a writer whose pid the test does not
// know (a run started by a shell in a terminal); the folder is the test's
// own, so no other writer can be there.
inline bool anyProcessWritesNewContentsIn(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (writesNewContentsIn(std::stoi(pid), folder)) return true;
  }
  return false;
}

}  // namespace kavelo::testing
