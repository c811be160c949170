// SPDX-License-Identifier: MIT
#pragma once
// A copy of the bundled sample machine in a temporary folder, with its
// C:\COMMAND.COM linked to the built command interpreter, ready for a run of
// the built kavelo.

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {

// These names as a list file writes them: each line ended by CR LF.
inline std::string crLfLines(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) bytes += name + "\r\n";
  return bytes;
}

// The lines of bytes split at each CR LF; a last line without one is kept
// as it stands, so a list cut short still shows what it holds.
inline std::vector<std::string> crLfSplit(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class SampleMachine {
 public:
  // In a temporary folder of its own, or at `root` (a folder not there yet).
  explicit SampleMachine(std::filesystem::path root = {}) : machine_(std::move(root)) {
    std::filesystem::copy(std::filesystem::path(KAVELO_SOURCE_DIR) / "demo", machine_.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_symlink(KAVELO_COMMAND_BINARY, machine_.onC("COMMAND.COM"));
  }

  const std::filesystem::path& root() const { return machine_.root(); }
  // The environment setting that points kavelo at this machine.
  std::string setting() const { return "KAVELO_MACHINE=" + root().string(); }
  std::filesystem::path onC(const std::string& relative) const { return machine_.onC(relative); }

  std::string list() const { return TemporaryMachine::readHostFile(onC("backgrnd.lst")); }
  void setList(const std::string& bytes) const { machine_.writeHostFile(onC("backgrnd.lst"), bytes); }
  // A list of these names, each line ended by CR LF.
  void setList(const std::vector<std::string>& names) const { setList(crLfLines(names)); }
  std::string read(const std::filesystem::path& path) const { return TemporaryMachine::readHostFile(path); }

  // Runs the built kavelo on this machine with standard output redirected.
  // COMSPEC and NO87 do not come in from the environment the tests run in;
  // the caller's own settings come after, so they still count.
  ProcessResult runKavelo(std::vector<std::string> environment = {}) const {
    environment.insert(environment.begin(), {"COMSPEC", "NO87"});
    environment.push_back(setting());
    return runProcess(KAVELO_BINARY, ProcessOptions{{}, environment, ""});
  }
  ProcessResult runCommand(const std::string& line) const {
    return runProcess(KAVELO_COMMAND_BINARY, ProcessOptions{{"/C " + line}, {setting()}, ""});
  }

 private:
  TemporaryMachine machine_;
};

}  // namespace kavelo::testing
