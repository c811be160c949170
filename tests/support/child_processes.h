// SPDX-License-Identifier: MIT
#pragma once
// The processes that a program started (a run's command interpreter), and
// what the kernel says of a process.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace kavelo::testing {

// The first fields of /proc/PID/stat after the process's name.
struct ProcessStat {
  char state = '?';  // 'T' when stopped, 'Z' when ended and not yet waited for
  int parent = 0;
  int group = 0;
  int session = 0;
  int terminal = 0;
  int terminalFront = 0;  // the process group in the front of its terminal
};

// Nothing once the process is gone.
inline std::optional<ProcessStat> processStat(const std::string& pid) {
  // Read through the stream, which turns a read error into a failed
  // read: a process that ends while its file is read fails the read
  // with ESRCH, and the buffer alone would throw.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string all;
  std::getline(stat, all);
  // "pid (name) state ...": the name may hold blanks and parentheses.
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(all.substr(close + 1));
  ProcessStat read;
  if (!(fields >> read.state >> read.parent >> read.group >> read.session >> read.terminal >> read.terminalFront))
    return std::nullopt;
  return read;
}
inline std::optional<ProcessStat> processStat(int pid) { return processStat(std::to_string(pid)); }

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
    const std::optional<ProcessStat> stat = processStat(pid);
    if (stat && stat->parent == parent) children.push_back(std::stoi(pid));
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

// Whether the process waits for a lock: /proc/locks shows each blocked
// request as "N: -> FLOCK ADVISORY WRITE PID ...". Without /proc/locks
// there is nothing to wait for.
inline bool waitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  if (!locks) return true;
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> access >> holder && arrow == "->" && holder == pid) return true;
  }
  return false;
}

}  // namespace kavelo::testing
