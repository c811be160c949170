// SPDX-License-Identifier: MIT
#include "desktop/tool_steps.h"

#include <cstring>

#include "desktop/host_tool_runner.h"

namespace kavelo {

namespace {

std::string howItEnded(const ToolResult& result) {
  switch (result.end) {
    case ToolEnd::Exited:
      return "ended with status " + std::to_string(result.status);
    case ToolEnd::Signalled:
      return "was ended by signal " + std::to_string(result.status) + " (" + ::strsignal(result.status) + ")";
    case ToolEnd::TimedOut:
      return "did not finish within " + std::to_string(toolTimeLimit.count() / 1000) + " seconds and was stopped";
    case ToolEnd::NotStarted:
      // Leaves the switch for the return below it, where status is an errno: 2 reads "No such file
      // or directory".
      break;
  }
  return std::string("could not be started: ") + std::strerror(result.status);
}

// The first line a tool wrote on standard error, without GLib's
// "(gsettings:123): dconf-WARNING **: 12:00:00.000: " in front.
std::string firstWarning(std::string_view errors) {
  while (!errors.empty() && (errors.front() == '\n' || errors.front() == ' ')) errors.remove_prefix(1);
  // Without a newline, find() gives npos and substr() keeps the whole text.
  errors = errors.substr(0, errors.find('\n'));
  if (std::size_t mark = errors.find("**: "); mark != std::string_view::npos) {
    std::string_view rest = errors.substr(mark + 4);
    std::size_t stamp = rest.find(": ");
    // The colons inside 12:00:00.000 have no blank after them, so the first ": " ends the stamp.
    // In "failed: no bus" the part before it has letters, so nothing is cut.
    bool timed = stamp != std::string_view::npos && rest.substr(0, stamp).find_first_not_of("0123456789:.") ==
                                                        std::string_view::npos;
    errors = timed ? rest.substr(stamp + 2) : rest;
  }
  return std::string(errors.substr(0, 300));
}

// Standard error that holds only blanks and newlines still counts as quiet.
bool succeededQuietly(const ToolResult& result) { return result.succeeded() && firstWarning(result.errors).empty(); }

}  // namespace

// The arguments must not be empty, since front() names the tool in the failure line.
bool ToolSteps::run(const std::vector<std::string>& arguments) {
  ToolResult result = tools_.run(arguments, ToolOutput::Discarded);
  if (result.succeeded()) return true;
  reportFailure(arguments.front(), result);
  return false;
}

bool ToolSteps::change(const std::vector<std::string>& arguments) {
  ToolResult result = tools_.run(arguments, ToolOutput::Kept);
  if (succeededQuietly(result)) return true;
  reportFailure(arguments.front(), result);
  return false;
}

std::optional<std::string> ToolSteps::query(const std::vector<std::string>& arguments) {
  ToolResult result = tools_.run(arguments, ToolOutput::Kept);
  // A member is not moved out implicitly on return, so without std::move the output would be
  // copied.
  if (succeededQuietly(result)) return std::move(result.output);
  reportFailure(arguments.front(), result);
  return std::nullopt;
}

void ToolSteps::report(std::string_view why) {
  // While reports are held, failed_ stays as it was and later reasons are dropped; the caller of
  // releaseHeld() has to report the reason again for failed() to show it.
  if (holding_) {
    if (held_.empty()) held_ = std::string(why);
    return;
  }
  failed_ = true;
  errors_ << "kavelo: the desktop background was not set: " << why << '\n';
  errors_.flush();
}

void ToolSteps::reportFailure(std::string_view tool, const ToolResult& result) {
  std::string warning = firstWarning(result.errors);
  // change() and query() come here with status 0 when the tool warned, so the warning itself is
  // the reason given.
  if (result.succeeded()) {
    report(std::string(tool) + " warned: " + warning);
    return;
  }
  report(std::string(tool) + " " + howItEnded(result) + (warning.empty() ? "" : ": " + warning));
}

}  // namespace kavelo
