// SPDX-License-Identifier: MIT
#pragma once
// Files as a writer killed while it held new contents leaves them, and
// files of a user's that only look like them.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/host/new_file.h"

namespace kavelo::testing {

// A new file whose writer is gone: under the passing name of its own
// inode, nobody holding its lock.
inline std::filesystem::path leftOverNewFile(const std::filesystem::path& folder, std::string_view letters,
                                             const std::string& contents) {
  const std::filesystem::path made = folder / "being-made";
  std::ofstream(made, std::ios::binary) << contents;
  struct stat info {};
  ::stat(made.c_str(), &info);
  const std::filesystem::path named = folder / passingNameFor(info.st_ino, letters);
  std::filesystem::rename(made, named);
  return named;
}

// The first name a writer gives a new file in this folder where the host
// has no unnamed files.
inline std::filesystem::path firstNameIn(const std::filesystem::path& folder, std::string_view letters) {
  struct stat info {};
  ::stat(folder.c_str(), &info);
  return folder / firstNameFor(info.st_ino, letters);
}

// A first name a writer killed before it gave its file a passing name
// left: named after the folder's inode, nobody holding its lock.
inline std::filesystem::path leftOverFirstName(const std::filesystem::path& folder, std::string_view letters,
                                               const std::string& contents) {
  const std::filesystem::path named = firstNameIn(folder, letters);
  std::ofstream(named, std::ios::binary) << contents;
  return named;
}

// Names a user may well give files of their own, KAVELO's older passing
// names and its state's among them: none may ever be taken for left over.
inline constexpr std::string_view namesLikeLeftOvers[] = {
    "state.backup",  "state.x7Qz2a", ".kavelo-notes",          ".kavelo-wallpaper-notes",
    ".kavelo-Ab3dEf", ".kavelo-Ab3dEf.new", ".kavelo-99999999999999999999-Ab3dEf.new", ".kavelo-new-Ab3dEf",
};

}  // namespace kavelo::testing
