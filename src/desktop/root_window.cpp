// SPDX-License-Identifier: MIT
// A plain X session: the picture becomes the root window's background,
// with the first of these tools that is installed and works. Working means
// more than a good exit status: a tool that sets a background leaves the
// pixmap's id in the root window's _XROOTPMAP_ID property, which xprop
// reads back; a tool that ends well without one (feh 3.9 on a bare Xvfb
// does) has failed, and the next is tried. Without xprop the exit status
// has to do.

#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_tellers.h"

namespace kavelo {

namespace {

struct RootTool {
  std::string_view name;
  std::string_view option;
};

constexpr RootTool rootTools[] = {{"xwallpaper", "--zoom"}, {"feh", "--bg-fill"}, {"hsetroot", "-fill"}};

enum class RootPixmap : std::uint8_t { Present, Missing, Unknown };

RootPixmap rootPixmap(ToolSteps& steps) {
  if (!steps.installed("xprop")) return RootPixmap::Unknown;
  ToolResult answer = steps.ask({"xprop", "-root", "_XROOTPMAP_ID"});
  if (!answer.succeeded()) return RootPixmap::Unknown;
  // "_XROOTPMAP_ID(PIXMAP): pixmap id # 0x200001", or "...:  not found."
  return answer.output.find("pixmap id #") != std::string::npos ? RootPixmap::Present : RootPixmap::Missing;
}

}  // namespace

void tellRootWindow(const std::filesystem::path& picture, ToolSteps& steps) {
  // Told only when no tool worked: one that did is all the user needs.
  std::vector<std::pair<std::string, ToolResult>> failures;
  for (const RootTool& tool : rootTools) {
    if (!steps.installed(tool.name)) continue;
    std::string name(tool.name);
    ToolResult result = steps.attempt({name, std::string(tool.option), picture.string()});
    if (result.succeeded() && rootPixmap(steps) != RootPixmap::Missing) return;
    failures.emplace_back(std::move(name), std::move(result));
  }
  for (const auto& [name, result] : failures) {
    if (result.succeeded()) {
      steps.report(name + " ended with status 0 but left no background on the root window");
      continue;
    }
    steps.reportFailure(name, result);
  }
}

}  // namespace kavelo
