// SPDX-License-Identifier: MIT
// Xfce: the xfce4-desktop channel of xfconf holds one last-image property
// for each monitor and workspace, under
// /backdrop/screenN/monitorNAME/workspaceM/ (NAME is the connector's, such
// as "HDMI-1", or a number). Each is set to the picture, and made (as a
// string) where a monitor lacks it for a workspace the channel or xfwm4
// knows of; xfdesktop follows the channel at once. The channel is then
// read back: a last-image that does not name the picture is a failure, and
// an image-style of 0 (no picture, a plain colour) becomes 5, zoomed.

#include <charconv>
#include <map>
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

// Each property of `xfconf-query -lv` with its value.
std::map<std::string, std::string> propertyValues(const std::string& listing) {
  std::map<std::string, std::string> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::size_t value = line.find_first_not_of(' ', blank);
    values[line.substr(0, blank)] = value == std::string::npos ? "" : line.substr(value);
  }
  return values;
}

constexpr std::string_view lastImage = "/last-image";
constexpr std::string_view imageStyle = "/image-style";

void checkBack(const std::filesystem::path& picture, const std::set<std::string>& told, ToolSteps& steps) {
  std::optional<std::string> listing = steps.query({"xfconf-query", "-c", std::string(channel), "-lv"});
  if (!listing) return;
  std::map<std::string, std::string> values = propertyValues(*listing);
  for (const std::string& property : told) {
    auto found = values.find(property);
    if (found == values.end() || found->second != picture.string()) {
      steps.report("xfconf-query reads " + property + " back as " +
                   (found == values.end() ? std::string("missing") : found->second) + ", not the new picture");
      return;
    }
    std::string style = property.substr(0, property.size() - lastImage.size()) + std::string(imageStyle);
    auto styled = values.find(style);
    if (styled != values.end() && styled->second == "0" &&
        !steps.change({"xfconf-query", "-c", std::string(channel), "-p", style, "-s", "5"}))
      return;
  }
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
  std::set<std::string> told;
  for (const std::string& monitor : backdrops.monitors) {
    for (int workspace : backdrops.workspaces) {
      std::string property = monitor + "/workspace" + std::to_string(workspace) + std::string(lastImage);
      // --create makes a missing property and sets an existing one alike.
      if (!steps.change({"xfconf-query", "-c", std::string(channel), "-p", property, "--create", "-t", "string",
                         "-s", picture.string()}))
        return;
      told.insert(property);
    }
  }
  checkBack(picture, told, steps);
}

}  // namespace kavelo
