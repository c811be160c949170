// SPDX-License-Identifier: MIT
// KDE Plasma: a script for plasmashell's scripting interface, which sets
// the image of every desktop containment, first to nothing and then to
// the picture's URI: plasmashell keeps the image it has cached for a path
// it already shows, and only a change of the setting makes it load the
// file again. The script prints what each desktop then holds, which is read
// back. Where scripting is off (or no bus tool is installed),
// plasma-apply-wallpaperimage is used.

#include <sstream>
#include <string>

#include "desktop/bus_call.h"
#include "desktop/desktop_tellers.h"
#include "desktop/desktop_text.h"

namespace kavelo {

namespace {

constexpr BusMethod plasmaShell{"org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript"};

}  // namespace

std::string plasmaScript(const std::string& uri) {
  // The URI is percent-encoded: nothing in it means anything in a string
  // of the script's language.
  return "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var d = all[i];\n"
         "  d.wallpaperPlugin = \"org.kde.image\";\n"
         "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "  d.writeConfig(\"Image\", \"\");\n"
         "  d.writeConfig(\"Image\", \"" +
         uri +
         "\");\n"
         "  print(d.readConfig(\"Image\") + \"\\n\");\n"
         "}\n";
}

void tellPlasma(const std::filesystem::path& picture, ToolSteps& steps) {
  if (!canCallBus(steps)) {
    steps.run({"plasma-apply-wallpaperimage", picture.string()});
    return;
  }
  std::string uri = fileUri(picture);
  steps.holdReports();
  std::optional<std::string> answer = callBus(steps, plasmaShell, BusArgument::Text, plasmaScript(uri));
  std::string held = steps.releaseHeld();
  if (!answer) {
    // Scripting is off, or plasmashell does not answer on this bus.
    if (steps.installed("plasma-apply-wallpaperimage")) {
      steps.run({"plasma-apply-wallpaperimage", picture.string()});
      return;
    }
    steps.report(held);
    return;
  }
  std::istringstream lines(*answer);
  int desktops = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ++desktops;
    // Plasma may give back the path the URI names rather than the URI.
    if (line != uri && line != picture.string()) {
      steps.report("plasmashell reads the desktop's image back as " + line + ", not the new picture");
      return;
    }
  }
  if (desktops == 0) steps.report("plasmashell has no desktop to show the picture on");
}

}  // namespace kavelo
