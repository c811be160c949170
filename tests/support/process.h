// SPDX-License-Identifier: MIT
#pragma once
// Runs a built program the way a user's shell would, with its standard
// output redirected to a file, and gives back what it wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace kavelo::testing {

struct ProcessResult {
  int exitStatus = -1;  // 128 + n when ended by signal n
  std::string output;
  std::string errorOutput;  // only when captured
};

// Standard error is the test's own unless a test reads it: a sanitizer's
// report then still reaches the test log.
enum class ErrorStream : std::uint8_t { Inherited, Captured };

struct ProcessOptions {
  std::vector<std::string> arguments;
  // NAME=value strings set on top of this process's environment; NAME alone
  // removes the variable.
  std::vector<std::string> environment;
  std::string standardInput;  // bytes fed to the program's standard input
  ErrorStream errorStream = ErrorStream::Inherited;
};

ProcessResult runProcess(const std::string& binary, const ProcessOptions& options = {});

// This process's environment with the changes of ProcessOptions::environment.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes);

// A program started the same way and left running, for a test that acts
// while it runs (sends it a signal, say). A process not finished is killed
// and reaped when this goes.
class RunningProcess {
 public:
  RunningProcess(const std::string& binary, const ProcessOptions& options = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  void sendSignal(int signal) const;
  // Waits for the end: the exit status and what was written.
  ProcessResult finish();

 private:
  int pid_ = -1;
  std::string inputPath_;
  std::string outputPath_;
  std::string errorPath_;  // empty when standard error is inherited
};

}  // namespace kavelo::testing
