// SPDX-License-Identifier: MIT
#pragma once
// A machine folder of its own for each test, removed afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/machine_folder.h"

namespace kavelo::testing {

// Owns one folder on disk for as long as the object lives, so copying is deleted: two owners would
// both remove the same folder.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelo-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's of pattern itself, which is why pattern is a
    // mutable string. When no folder can be made, path_ stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // Folders a test made unwritable must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // The mode is set before the iterator steps into the folder, so one left at mode 0 can still
      // be entered. is_directory and chmod both follow links, so without the symlink test a link
      // to a folder elsewhere would change that folder's mode.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TemporaryMachine {
 public:
  // Without a root the machine goes into "machine" under folder_ and is removed with it. The
  // destructor removes nothing but folder_, so a root given from elsewhere stays.
  explicit TemporaryMachine(std::filesystem::path root = {})
      : root_(root.empty() ? folder_.path() / "machine" : std::move(root)), machine_(root_) {
    std::filesystem::create_directories(root_ / "c");
  }

  const MachineFolder& machine() const { return machine_; }
  const std::filesystem::path& root() const { return root_; }
  // A path inside drive C:'s folder.
  std::filesystem::path onC(const std::string& relative) const { return root_ / "c" / relative; }

  void makeFolder(const std::filesystem::path& path) const { std::filesystem::create_directories(path); }
  void writeHostFile(const std::filesystem::path& path, const std::string& contents) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in a host folder, sorted: what a listing of it shows.
  static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no set order, so the sort is what lets a test compare the result
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // Declared before root_ because members are initialised in this order, and root_ may be built
  // from its path.
  TemporaryFolder folder_;
  std::filesystem::path root_;
  MachineFolder machine_;
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace kavelo::testing
