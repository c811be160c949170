// SPDX-License-Identifier: MIT
#pragma once
// Everything a folder tree holds, as a text that two looks at it can be
// compared by: each entry's path, type, owner and mode, a file's bytes and
// a link's target. Links are not followed.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavelo::testing {

inline std::string describedEntry(const std::filesystem::path& root, const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path.string() + " gone";
  std::string line = std::filesystem::relative(path, root).string() + " uid " + std::to_string(info.st_uid) +
                     " gid " + std::to_string(info.st_gid) + " mode " + std::to_string(info.st_mode);
  if (S_ISLNK(info.st_mode)) return line + " -> " + std::filesystem::read_symlink(path).string();
  if (!S_ISREG(info.st_mode)) return line;
  std::ifstream in(path, std::ios::binary);
  return line + " bytes " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tree under `root`, the root folder itself included.
inline std::vector<std::string> treeSnapshot(const std::filesystem::path& root) {
  std::vector<std::string> entries{describedEntry(root, root)};
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    entries.push_back(describedEntry(root, it->path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace kavelo::testing
