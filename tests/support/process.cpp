// SPDX-License-Identifier: MIT
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

extern char** environ;

namespace kavelo::testing {

// The map holds one entry for a name, so a later change beats an earlier one: {"A=1", "A"} ends
// without A, while {"A", "A=1"} ends with A=1.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    values[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& change : changes) {
    auto equals = change.find('=');
    if (equals == std::string::npos) {
      values.erase(change);
    } else {
      values[change.substr(0, equals)] = change;
    }
  }
  std::vector<std::string> merged;
  for (auto& [name, text] : values) merged.push_back(text);
  return merged;
}

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temporaryFile(const std::string& contents) {
  // An array rather than a pointer to a literal: mkstemp writes the chosen name over the X's, and
  // the caller gets that name and has to remove the file.
  char name[] = "/tmp/kavelo-process-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) {
    ssize_t ignored = write(fd, contents.data(), contents.size());
    (void)ignored;
    close(fd);
  }
  return name;
}

}  // namespace

RunningProcess::RunningProcess(const std::string& binary, const ProcessOptions& options)
    : inputPath_(temporaryFile(options.standardInput)),
      outputPath_(temporaryFile("")),
      errorPath_(options.errorStream == ErrorStream::Captured ? temporaryFile("") : "") {
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers borrow the strings' own storage, so argvStrings must not change or go away before
  // the spawn.
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = mergedEnvironment(options.environment);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the file itself, so it reads from the first byte and this process keeps no
  // descriptor for it.
  posix_spawn_file_actions_addopen(&actions, 0, inputPath_.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  if (!errorPath_.empty()) posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t child = 0;
  // A failed spawn leaves pid_ at -1, which makes started() false and turns later signals and
  // waits into no-ops.
  if (posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = child;
  posix_spawn_file_actions_destroy(&actions);
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::remove(inputPath_.c_str());
  std::remove(outputPath_.c_str());
  if (!errorPath_.empty()) std::remove(errorPath_.c_str());
}

void RunningProcess::sendSignal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

ProcessResult RunningProcess::finish() {
  ProcessResult result;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the number may be given to another process. Forgetting it keeps sendSignal and
    // the destructor from hitting a stranger, and makes a second finish() skip the wait and report
    // -1.
    pid_ = -1;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.output = readFile(outputPath_);
  if (!errorPath_.empty()) result.errorOutput = readFile(errorPath_);
  return result;
}

// The temporary object lives to the end of the return statement, so finish() has read the files
// before the destructor removes them.
ProcessResult runProcess(const std::string& binary, const ProcessOptions& options) {
  return RunningProcess(binary, options).finish();
}

}  // namespace kavelo::testing
