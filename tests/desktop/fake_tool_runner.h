// SPDX-License-Identifier: MIT
#pragma once
// A ToolRunner that starts nothing: it knows which tools are installed,
// records every call, and answers each with what the test set for that
// tool (success and no output unless told otherwise).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/tool_runner.h"

namespace kavelo::testing {

class FakeToolRunner final : public ToolRunner {
 public:
  explicit FakeToolRunner(std::set<std::string> installed) : installed_(std::move(installed)) {}

  // The answer for every later call of this tool whose arguments contain
  // `argument` (any call when it is empty).
  void answer(const std::string& tool, ToolResult result, const std::string& argument = "") {
    answers_[tool].push_back({argument, std::move(result)});
  }

  std::optional<std::filesystem::path> find(std::string_view name) const override {
    if (installed_.count(std::string(name)) == 0) return std::nullopt;
    return std::filesystem::path("/usr/bin") / name;
  }

  ToolResult run(const std::vector<std::string>& arguments, ToolOutput output) override {
    calls.push_back(arguments);
    outputs.push_back(output);
    if (!find(arguments.front())) return ToolResult{ToolEnd::NotStarted, 2, {}};
    auto found = answers_.find(arguments.front());
    if (found == answers_.end()) return ToolResult{ToolEnd::Exited, 0, {}};
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      if (it->argument.empty()) return it->result;
      for (const std::string& given : arguments) {
        if (given == it->argument) return it->result;
      }
    }
    return ToolResult{ToolEnd::Exited, 0, {}};
  }

  std::vector<std::vector<std::string>> calls;
  std::vector<ToolOutput> outputs;

 private:
  struct Answer {
    std::string argument;
    ToolResult result;
  };
  std::set<std::string> installed_;
  std::map<std::string, std::vector<Answer>> answers_;
};

}  // namespace kavelo::testing
