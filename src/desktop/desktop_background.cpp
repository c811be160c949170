// SPDX-License-Identifier: MIT
#include "desktop/desktop_background.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/desktop_tellers.h"
#include "desktop/host_tool_runner.h"

namespace kavelo {

namespace {

// The tools a desktop is told with: any one of them will do.
std::vector<std::string_view> toolsOf(Desktop desktop) {
  // There is no default label, so a compiler that checks enum switches can point at a new Desktop
  // value. Until such a value gets a case it has the empty list, which showOnDesktop treats as no
  // tool installed.
  switch (desktop) {
    case Desktop::Gnome:
    case Desktop::Cinnamon:
    case Desktop::Mate:
      return {"gsettings"};
    case Desktop::Kde:
      return {"plasma-apply-wallpaperimage"};
    case Desktop::Xfce:
      return {"xfconf-query"};
    case Desktop::Lxqt:
      return {"pcmanfm-qt"};
    case Desktop::Lxde:
      return {"pcmanfm"};
    case Desktop::Sway:
      return {"swaymsg"};
    case Desktop::PlainX:
      // One of the three is enough to go on. With none of them, the message lists them in this
      // order: "xwallpaper, feh or hsetroot".
      return {"xwallpaper", "feh", "hsetroot"};
    case Desktop::None:
      break;
  }
  return {};
}

// An empty list gives false, so a desktop without tools never reaches tell.
bool anyInstalled(const std::vector<std::string_view>& tools, const ToolSteps& steps) {
  for (std::string_view tool : tools) {
    if (steps.installed(tool)) return true;
  }
  return false;
}

std::string listed(const std::vector<std::string_view>& tools) {
  std::string text;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // The last name follows " or ", those between follow ", ", and the first, or a single one,
    // gets no separator.
    if (i > 0) text += i + 1 == tools.size() ? " or " : ", ";
    text += tools[i];
  }
  return text;
}

// Runs after anyInstalled has found a tool. The results of the direct run calls are dropped
// because no further step depends on them.
void tell(Desktop desktop, const std::filesystem::path& picture, ToolSteps& steps) {
  std::string path = picture.string();
  switch (desktop) {
    case Desktop::Gnome:
      return tellGSettings(GSettingsDesktop::Gnome, picture, steps);
    case Desktop::Cinnamon:
      return tellGSettings(GSettingsDesktop::Cinnamon, picture, steps);
    case Desktop::Mate:
      return tellGSettings(GSettingsDesktop::Mate, picture, steps);
    case Desktop::Kde:
      steps.run({"plasma-apply-wallpaperimage", path});
      return;
    case Desktop::Xfce:
      return tellXfce(picture, steps);
    case Desktop::Lxqt:
      steps.run({"pcmanfm-qt", "--set-wallpaper", path});
      return;
    case Desktop::Lxde:
      steps.run({"pcmanfm", "--set-wallpaper", path});
      return;
    case Desktop::Sway:
      return tellSway(picture, steps);
    case Desktop::PlainX:
      return tellRootWindow(picture, steps);
    case Desktop::None:
      return;
  }
}

}  // namespace

void showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice, ToolRunner& tools,
                   std::ostream& errors) {
  ToolSteps steps(tools, errors);
  // Refused has to be tested before None: chooseDesktop pairs a refused name with Desktop::None,
  // so in the other order the message would be lost.
  if (choice.request == DesktopRequest::Refused) {
    steps.report("KAVELO_DESKTOP=" + choice.setting + " is none of " + std::string(desktopNames()));
    return;
  }
  if (choice.desktop == Desktop::None) return;
  std::vector<std::string_view> needed = toolsOf(choice.desktop);
  if (!anyInstalled(needed, steps)) {
    // The user chose this desktop, so the missing tool is news; a desktop
    // found in the session without its tool is simply not told.
    if (choice.request == DesktopRequest::ByName)
      steps.report("KAVELO_DESKTOP=" + choice.setting + ", but " + listed(needed) + " is not installed");
    return;
  }
  tell(choice.desktop, picture, steps);
}

void showOnDesktop(const std::filesystem::path& picture, const DesktopEnvironment& environment,
                   std::ostream& errors) {
  DesktopChoice choice = chooseDesktop(environment);
  // With nothing to tell, this returns before PATH is read and a runner is built. A refused
  // setting goes on, because the other overload writes its message.
  if (choice.desktop == Desktop::None && choice.request != DesktopRequest::Refused) return;
  // Without PATH, where exec itself would look.
  HostToolRunner tools(environment("PATH").value_or("/bin:/usr/bin"));
  showOnDesktop(picture, choice, tools, errors);
}

}  // namespace kavelo
