// SPDX-License-Identifier: MIT
#pragma once
// The steps of telling a desktop, each a run of one of its tools. The
// first step that fails says so in one line on standard error, naming the
// tool and how it ended, and the telling stops there.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/desktop_choice.h"
#include "desktop/tool_runner.h"

namespace kavelo {

class ToolSteps {
 public:
  ToolSteps(ToolRunner& tools, std::ostream& errors, DesktopEnvironment environment = {})
      : tools_(tools), errors_(errors), environment_(std::move(environment)) {}

  // A variable of the session's environment, empty when it is unset.
  std::string variable(std::string_view name) const {
    if (!environment_) return {};
    return environment_(name).value_or("");
  }

  bool installed(std::string_view name) const { return tools_.find(name).has_value(); }
  // Runs a tool whose output is not needed; false, after its line, when it
  // did not succeed.
  bool run(const std::vector<std::string>& arguments);
  // Runs a tool that writes a setting through its bus or daemon; false,
  // after its line, when it did not succeed. A warning on its standard
  // error is a failure too: gsettings that cannot reach dconf says "failed
  // to commit changes" and ends with status 0.
  bool change(const std::vector<std::string>& arguments);
  // Runs a tool for what it writes; nullopt, after its line, when it did
  // not succeed or warned.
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
  // The line for a tool that did not succeed, with the first line of its
  // warning where it gave one.
  void reportFailure(std::string_view tool, const ToolResult& result);
  // Keeps the lines of the steps that follow from standard error, until
  // releaseHeld(), which gives the first of them (empty if none).
  void holdReports() { holding_ = true; }
  std::string releaseHeld() {
    holding_ = false;
    return std::exchange(held_, {});
  }
  // Whether a line has been given.
  bool failed() const { return failed_; }

 private:
  ToolRunner& tools_;
  std::ostream& errors_;
  DesktopEnvironment environment_;
  bool failed_ = false;
  bool holding_ = false;
  std::string held_;
};

}  // namespace kavelo
