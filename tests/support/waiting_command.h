// SPDX-License-Identifier: MIT
#pragma once
// A stand-in command interpreter that notes it has started and then waits,
// for a run to be ended while one of its commands runs. COMSPEC names it.

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temporary_machine.h"

namespace kavelo::testing {

class WaitingCommand {
 public:
  WaitingCommand() : program_(folder_.path() / "waiting-command"), started_(folder_.path() / "started") {
    std::ofstream(program_) << "#!/bin/sh\n: > '" << started_.string() << "'\nexec sleep 60\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  // The environment setting that makes the run start it for its commands.
  std::string setting() const { return "COMSPEC=" + program_.string(); }
  bool started() const { return std::filesystem::exists(started_); }

 private:
  TemporaryFolder folder_;
  std::filesystem::path program_;
  std::filesystem::path started_;
};

}  // namespace kavelo::testing
