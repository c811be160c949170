// SPDX-License-Identifier: MIT
#pragma once
// The steps of telling a desktop, each a run of one of its tools. The
// first step that fails says so in one line on standard error, naming the
// tool and how it ended, and the telling stops there.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/tool_runner.h"

namespace kavelo {

class ToolSteps {
 public:
  ToolSteps(ToolRunner& tools, std::ostream& errors) : tools_(tools), errors_(errors) {}

  bool installed(std::string_view name) const { return tools_.find(name).has_value(); }
  // Runs a tool whose output is not needed; false, after its line, when it
  // did not succeed.
  bool run(const std::vector<std::string>& arguments);
  // Runs a tool for what it writes; nullopt, after its line, when it did
  // not succeed.
  std::optional<std::string> query(const std::vector<std::string>& arguments);
  // Runs a tool quietly, for a question that failure also answers.
  ToolResult ask(const std::vector<std::string>& arguments) { return tools_.run(arguments, ToolOutput::Kept); }
  // Runs a tool quietly, its output discarded, for a caller that reports
  // the failure itself.
  ToolResult attempt(const std::vector<std::string>& arguments) {
    return tools_.run(arguments, ToolOutput::Discarded);
  }

  // One line: "kavelo: the desktop background was not set: " and why.
  void report(std::string_view why);
  // The line for a tool that did not succeed.
  void reportFailure(std::string_view tool, const ToolResult& result);

 private:
  ToolRunner& tools_;
  std::ostream& errors_;
};

}  // namespace kavelo
