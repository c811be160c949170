// SPDX-License-Identifier: MIT
#pragma once
// Runs the desktop's tools as real child processes. Each child gets
// /dev/null as standard input and standard error, a pipe or /dev/null as
// standard output, no other open file of KAVELO's, and a process group of
// its own, so that at the time limit the tool and whatever it started are
// ended together.

#include <chrono>
#include <string>

#include "desktop/tool_runner.h"

namespace kavelo {

// A desktop's tool answers within a second or two; one that takes longer
// is hanging (waiting for a bus or a display that never answers).
inline constexpr std::chrono::milliseconds toolTimeLimit{5000};

class HostToolRunner final : public ToolRunner {
 public:
  // `searchPath` is the PATH to find tools on; its empty and relative
  // entries are skipped, so no tool is ever taken from the current folder.
  explicit HostToolRunner(std::string searchPath, std::chrono::milliseconds timeLimit = toolTimeLimit);

  std::optional<std::filesystem::path> find(std::string_view name) const override;
  ToolResult run(const std::vector<std::string>& arguments, ToolOutput output) override;

 private:
  std::string searchPath_;
  std::chrono::milliseconds timeLimit_;
};

}  // namespace kavelo
