// SPDX-License-Identifier: MIT
#pragma once
// The processes that a program started: a run's command interpreter.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace kavelo::testing {

// Read from the kernel's own list where it keeps one (it is quick, for
// tests that poll), else from every process's parent.
inline std::vector<int> childrenOf(int parent) {
  std::vector<int> children;
  const std::string self = std::to_string(parent);
  std::ifstream listed("/proc/" + self + "/task/" + self + "/children");
  if (listed) {
    for (int child = 0; listed >> child;) children.push_back(child);
    return children;
  }
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(process.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    std::size_t close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == parent) {
      children.push_back(std::stoi(pid));
    }
  }
  return children;
}

// A killed run's interpreter is killed with it, so that nothing still
// writes when the folder is looked at.
inline void killWithItsCommand(RunningProcess& process) {
  std::vector<int> children = childrenOf(process.pid());
  process.sendSignal(SIGKILL);
  for (int child : children) ::kill(child, SIGKILL);
}

}  // namespace kavelo::testing
