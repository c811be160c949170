// SPDX-License-Identifier: MIT
#pragma once
// A machine folder made from nothing in a temporary folder, with pictures
// whose contents are their names, for the built kavelo and its options.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {

struct PictureMachine {
  TemporaryFolder folder;
  std::filesystem::path root = folder.path() / "machine";

  std::filesystem::path windows() const { return root / "c" / "windows"; }
  std::filesystem::path list() const { return root / "c" / "backgrnd.lst"; }
  std::string setting() const { return "KAVELO_MACHINE=" + root.string(); }

  // Made in a shuffled order, so that nothing can lean on the order of
  // the folder on disk.
  void put(std::vector<std::string> names) const {
    std::filesystem::create_directories(windows());
    std::shuffle(names.begin(), names.end(), std::mt19937(static_cast<unsigned>(names.size()) * 7919U));
    for (const std::string& name : names) std::ofstream(windows() / name, std::ios::binary) << name;
  }
  void setList(const std::string& bytes) const {
    std::filesystem::create_directories(list().parent_path());
    std::ofstream(list(), std::ios::binary) << bytes;
  }
  std::string listBytes() const {
    return std::filesystem::exists(list()) ? TemporaryMachine::readHostFile(list()) : "(none)";
  }

  // kavelo with these arguments (none: a run), output redirected.
  ProcessResult kavelo(std::vector<std::string> arguments = {}) const {
    return runProcess(KAVELO_BINARY, {std::move(arguments), {"COMSPEC", "NO87", setting()}, "", ErrorStream::Captured});
  }
};

}  // namespace kavelo::testing
