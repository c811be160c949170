// SPDX-License-Identifier: MIT
#pragma once
// The desktop's own programs, run as children: found on PATH, started
// without a shell, with no input, their output kept from the screen, and
// stopped when they take too long. Tests put a fake in its place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelo {

// What a tool writes: thrown away, or kept for the caller (a query's
// answer on standard output, a warning on standard error). A tool that may
// leave a process of the desktop behind (pcmanfm starts its desktop) gets
// its output discarded: a pipe that process kept would break under it once
// KAVELO is gone.
enum class ToolOutput : std::uint8_t { Discarded, Kept };

enum class ToolEnd : std::uint8_t {
  Exited,      // status is its exit status
  Signalled,   // status is the signal's number
  TimedOut,    // stopped at the time limit
  NotStarted,  // not found, or exec failed: status is the errno
};

struct ToolResult {
  ToolResult(ToolEnd howEnded = ToolEnd::NotStarted, int code = 0, std::string standardOutput = {},
             std::string standardError = {})
      : end(howEnded), status(code), output(std::move(standardOutput)), errors(std::move(standardError)) {}

  ToolEnd end = ToolEnd::NotStarted;
  int status = 0;
  std::string output;  // with ToolOutput::Kept
  std::string errors;  // standard error, with ToolOutput::Kept

  bool succeeded() const { return end == ToolEnd::Exited && status == 0; }
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Where a program of this name is installed, when it is.
  virtual std::optional<std::filesystem::path> find(std::string_view name) const = 0;
  // Runs arguments[0], looked up as find() does, with the rest as its
  // arguments, each passed as it stands.
  virtual ToolResult run(const std::vector<std::string>& arguments, ToolOutput output) = 0;
};

}  // namespace kavelo
