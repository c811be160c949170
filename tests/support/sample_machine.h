#pragma once
// A copy of the bundled sample machine in a temporary folder, with its
// C:\COMMAND.COM linked to the built command interpreter, ready for a run of
// the built kavelo.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/temporary_machine.h"
#include "support/process.h"

namespace kavelo::testing {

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
  void setList(const std::vector<std::string>& names) const {
    std::string bytes;
    for (const std::string& name : names) bytes += name + "\r\n";
    setList(bytes);
  }
  std::string read(const std::filesystem::path& path) const { return TemporaryMachine::readHostFile(path); }

  // Runs the built kavelo on this machine with standard output redirected.
  ProcessResult runKavelo(std::vector<std::string> environment = {}) const {
    environment.push_back("KAVELO_MACHINE=" + root().string());
    return runProcess(KAVELO_BINARY, ProcessOptions{{}, environment, ""});
  }
  ProcessResult runCommand(const std::string& line) const {
    return runProcess(KAVELO_COMMAND_BINARY, ProcessOptions{{"/C " + line}, {"KAVELO_MACHINE=" + root().string()}, ""});
  }

 private:
  TemporaryMachine machine_;
};

}  // namespace kavelo::testing
