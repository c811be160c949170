// SPDX-License-Identifier: MIT
// Xfce: the xfce4-desktop channel of xfconf holds one last-image property
// for each monitor and workspace, under
// /backdrop/screenN/monitorNAME/workspaceM/ (NAME is the connector's, such
// as "HDMI-1", or a number). Each is set to the picture, and made (as a
// string) where a monitor lacks it for a workspace the channel or xfwm4
// knows of; xfdesktop follows the channel at once.

#include <charconv>
#include <set>
#include <sstream>
#include <string>

#include "desktop/desktop_tellers.h"

namespace kavelo {

namespace {

constexpr std::string_view channel = "xfce4-desktop";

struct Backdrops {
  std::set<std::string> monitors;  // "/backdrop/screen0/monitorHDMI-1"
  std::set<int> workspaces;
};

// The monitor folder and workspace number of a property under /backdrop/.
bool splitBackdrop(std::string_view property, std::string& monitor, int& workspace) {
  constexpr std::string_view root = "/backdrop/screen";
  if (!property.starts_with(root)) return false;
  std::size_t monitorStart = property.find('/', root.size());
  if (monitorStart == std::string_view::npos || property.substr(monitorStart + 1).find("monitor") != 0) return false;
  std::size_t workspaceStart = property.find('/', monitorStart + 1);
  if (workspaceStart == std::string_view::npos) return false;
  std::string_view rest = property.substr(workspaceStart + 1);
  constexpr std::string_view prefix = "workspace";
  if (!rest.starts_with(prefix)) return false;
  rest.remove_prefix(prefix.size());
  std::size_t end = rest.find('/');
  if (end == std::string_view::npos || end == 0) return false;
  auto [last, error] = std::from_chars(rest.data(), rest.data() + end, workspace);
  if (error != std::errc() || last != rest.data() + end || workspace < 0) return false;
  monitor = std::string(property.substr(0, workspaceStart));
  return true;
}

Backdrops backdropsIn(const std::string& properties) {
  Backdrops backdrops;
  std::istringstream lines(properties);
  for (std::string line; std::getline(lines, line);) {
    std::string monitor;
    int workspace = 0;
    if (!splitBackdrop(line, monitor, workspace)) continue;
    backdrops.monitors.insert(monitor);
    backdrops.workspaces.insert(workspace);
  }
  return backdrops;
}

// How many workspaces the window manager has, when it says.
int workspaceCount(ToolSteps& steps) {
  ToolResult answer = steps.ask({"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count"});
  if (!answer.succeeded()) return 0;
  int count = 0;
  std::string_view text = answer.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || last != text.data() + text.size()) return 0;
  return std::min(count, 64);  // more is no window manager's
}

}  // namespace

void tellXfce(const std::filesystem::path& picture, ToolSteps& steps) {
  std::optional<std::string> properties = steps.query({"xfconf-query", "-c", std::string(channel), "-l"});
  if (!properties) return;
  Backdrops backdrops = backdropsIn(*properties);
  for (int workspace = 0, count = workspaceCount(steps); workspace < count; ++workspace)
    backdrops.workspaces.insert(workspace);
  // A channel xfdesktop has not written yet: its first monitor's name.
  if (backdrops.monitors.empty()) backdrops.monitors.insert("/backdrop/screen0/monitor0");
  if (backdrops.workspaces.empty()) backdrops.workspaces.insert(0);
  for (const std::string& monitor : backdrops.monitors) {
    for (int workspace : backdrops.workspaces) {
      std::string property = monitor + "/workspace" + std::to_string(workspace) + "/last-image";
      // --create makes a missing property and sets an existing one alike.
      if (!steps.run({"xfconf-query", "-c", std::string(channel), "-p", property, "--create", "-t", "string", "-s",
                      picture.string()}))
        return;
    }
  }
}

}  // namespace kavelo
