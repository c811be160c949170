// SPDX-License-Identifier: MIT
#pragma once
// Shows the new picture on the desktop of the session KAVELO runs in, with
// that desktop's own tool, so that it shows now rather than at the next
// login. Only the background setting is written, never another one; a
// desktop that cannot be told is left as it is.

#include <filesystem>
#include <ostream>
#include <string>

#include "desktop/desktop_choice.h"
#include "desktop/tool_runner.h"

namespace kavelo {

enum class DesktopTold : std::uint8_t {
  Shown,    // told, and read back as showing the picture
  Failed,   // a line on standard error said why not
  Nothing,  // no desktop to tell, or none that can be, as `detail` says
};

struct DesktopOutcome {
  DesktopTold told = DesktopTold::Nothing;
  std::string detail;  // the desktop shown on, or why nothing was told
};

// Tells `choice`'s desktop that `picture` (an absolute host path) is its
// background. Every failure is one line on `errors`; a desktop the session
// named whose tool is missing stays quiet, unless the session has no other
// way to show the picture (a plain X session, a bare Wayland compositor).
DesktopOutcome showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice, ToolRunner& tools,
                             std::ostream& errors, const DesktopEnvironment& environment = {});

// The same with the tools on the session's PATH.
DesktopOutcome showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice,
                             const DesktopEnvironment& environment, std::ostream& errors);

}  // namespace kavelo
