// SPDX-License-Identifier: MIT
// LXQt: pcmanfm-qt, which draws the desktop, ignores a wallpaper whose path
// is the one it shows already, even when the file is new. So the path is
// spelled two ways on alternate runs, plainly and with "/./" before the
// file's name, the same file either way: the spelling pcmanfm-qt saved last
// in its settings decides which one is next. A pcmanfm-qt that finds no
// desktop of its own on the session bus (none runs, or the bus cannot be
// reached) ends well having shown nothing, so the desktop's name on the
// bus is looked for first.

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop/bus_call.h"
#include "desktop/desktop_tellers.h"

namespace kavelo {

namespace {

constexpr std::string_view otherSpelling = "/./";

// The Wallpaper= of the profile pcmanfm-qt wrote last ("lxqt" in an LXQt
// session, "default" otherwise); empty when there is none.
std::string lastWallpaper(const ToolSteps& steps) {
  std::string config = steps.variable("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    if (steps.variable("HOME").empty()) return {};
    config = steps.variable("HOME") + "/.config";
  }
  std::string newest;
  timespec newestTime{};
  for (const char* profile : {"lxqt", "default"}) {
    std::string path = config + "/pcmanfm-qt/" + profile + "/settings.conf";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (!newest.empty() && (info.st_mtim.tv_sec < newestTime.tv_sec ||
                            (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec <= newestTime.tv_nsec)))
      continue;
    newest = path;
    newestTime = info.st_mtim;
  }
  std::ifstream file(newest);
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("Wallpaper=")) return line.substr(10);
  }
  return {};
}

}  // namespace

std::filesystem::path lxqtSpelling(const std::filesystem::path& picture, const std::string& lastTold) {
  if (lastTold.find(otherSpelling) != std::string::npos) return picture;
  return picture.parent_path().string() + std::string(otherSpelling) + picture.filename().string();
}

void tellLxqt(const std::filesystem::path& picture, ToolSteps& steps) {
  if (canCallBus(steps)) {
    std::optional<bool> running = busNameHasOwner(steps, "org.pcmanfm.PCManFM");
    if (!running) return;
    if (!*running) {
      steps.report("no pcmanfm-qt draws the desktop on this session's bus");
      return;
    }
  }
  steps.run({"pcmanfm-qt", "--set-wallpaper", lxqtSpelling(picture, lastWallpaper(steps)).string()});
}

}  // namespace kavelo
