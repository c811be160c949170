// SPDX-License-Identifier: MIT
#pragma once
// Shows the new picture on the desktop of the session KAVELO runs in, with
// that desktop's own tool, so that it shows now rather than at the next
// login. Only the background setting is written, never another one; a
// desktop that cannot be told is left as it is.

#include <filesystem>
#include <ostream>

#include "desktop/desktop_choice.h"
#include "desktop/tool_runner.h"

namespace kavelo {

// Tells `choice`'s desktop that `picture` (an absolute host path) is its
// background. Every failure is one line on `errors`; a desktop the session
// named whose tool is missing stays quiet.
void showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice, ToolRunner& tools,
                   std::ostream& errors);

// The same for this process's session, with the tools on its PATH.
void showOnDesktop(const std::filesystem::path& picture, const DesktopEnvironment& environment,
                   std::ostream& errors);

}  // namespace kavelo
