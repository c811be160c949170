#pragma once
// Runs a built program the way a user's shell would, with its standard
// output redirected to a file, and gives back what it wrote.

#include <string>
#include <vector>

namespace kavelo::testing {

struct ProcessResult {
  int exitStatus = -1;  // 128 + n when ended by signal n
  std::string output;
};

struct ProcessOptions {
  std::vector<std::string> arguments;
  // NAME=value strings set on top of this process's environment; NAME alone
  // removes the variable.
  std::vector<std::string> environment;
  std::string standardInput;  // bytes fed to the program's standard input
};

ProcessResult runProcess(const std::string& binary, const ProcessOptions& options = {});

}  // namespace kavelo::testing
