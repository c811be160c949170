// SPDX-License-Identifier: MIT
#include "desktop/tool_steps.h"

#include <cstring>

#include "desktop/host_tool_runner.h"

namespace kavelo {

namespace {

// Turns a tool run that failed into one line for the user; a good run writes nothing. run and
// query pass the result to reportFailure, which joins the tool's name to the words picked here,
// and report writes the line. What status means depends on end, so each case reads it differently.
std::string howItEnded(const ToolResult& result) {
  switch (result.end) {
    case ToolEnd::Exited:
      return "ended with status " + std::to_string(result.status);
    case ToolEnd::Signalled:
      return "was ended by signal " + std::to_string(result.status) + " (" + ::strsignal(result.status) + ")";
    case ToolEnd::TimedOut:
      return "did not finish within " + std::to_string(toolTimeLimit.count() / 1000) + " seconds and was stopped";
    case ToolEnd::NotStarted:
      break;
  }
  return std::string("could not be started: ") + std::strerror(result.status);
}

}  // namespace

bool ToolSteps::run(const std::vector<std::string>& arguments) {
  ToolResult result = tools_.run(arguments, ToolOutput::Discarded);
  if (result.succeeded()) return true;
  // Needs at least one argument: front() of an empty vector is undefined.
  reportFailure(arguments.front(), result);
  return false;
}

std::optional<std::string> ToolSteps::query(const std::vector<std::string>& arguments) {
  ToolResult result = tools_.run(arguments, ToolOutput::Kept);
  // The move is needed to avoid a copy, since a member is not moved implicitly on return.
  if (result.succeeded()) return std::move(result.output);
  reportFailure(arguments.front(), result);
  return std::nullopt;
}

void ToolSteps::report(std::string_view why) {
  errors_ << "kavelo: the desktop background was not set: " << why << '\n';
  errors_.flush();
}

void ToolSteps::reportFailure(std::string_view tool, const ToolResult& result) {
  report(std::string(tool) + " " + howItEnded(result));
}

}  // namespace kavelo
