#pragma once
// Whether a program is writing the new contents of a file in a folder. Such
// contents have no name of their own until they are complete, so they show
// only among the open files of the writing process: as "FOLDER/#123
// (deleted)" for an unnamed file, or as a ".kavelo-" name.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(process.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    if (writesNewContentsIn(std::stoi(pid), folder)) return true;
  }
  return false;
}

}  // namespace kavelo::testing
