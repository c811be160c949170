// SPDX-License-Identifier: MIT
#include "desktop/desktop_background.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "desktop/desktop_tellers.h"
#include "desktop/host_tool_runner.h"
#include "platform/host/host_descriptor.h"
#include "platform/host/picture_kinds.h"

namespace kavelo {

namespace {

// The tools a desktop is told with: any one of them will do.
std::vector<std::string_view> toolsOf(Desktop desktop) {
  // Desktop::None leaves the switch and gets an empty list, which anyInstalled answers with false.
  switch (desktop) {
    case Desktop::Gnome:
    case Desktop::Cinnamon:
    case Desktop::Mate:
      return {"gsettings"};
    case Desktop::Kde:
      return {"dbus-send", "gdbus", "plasma-apply-wallpaperimage"};
    case Desktop::Xfce:
      return {"xfconf-query"};
    case Desktop::Lxqt:
      return {"pcmanfm-qt"};
    case Desktop::Lxde:
      return {"pcmanfm"};
    case Desktop::Sway:
      return {"swaymsg"};
    case Desktop::PlainX:
      return {"xwallpaper", "feh", "hsetroot"};
    case Desktop::Compositor:
      return {"swww"};
    case Desktop::None:
      break;
  }
  return {};
}

// The readable name goes into the outcome's detail, both when the picture was shown and when a
// missing tool is passed over quietly.
std::string_view nameOf(Desktop desktop) {
  switch (desktop) {
    case Desktop::Gnome: return "GNOME";
    case Desktop::Cinnamon: return "Cinnamon";
    case Desktop::Mate: return "MATE";
    case Desktop::Kde: return "KDE Plasma";
    case Desktop::Xfce: return "Xfce";
    case Desktop::Lxqt: return "LXQt";
    case Desktop::Lxde: return "LXDE";
    case Desktop::Sway: return "sway";
    case Desktop::PlainX: return "the X root window";
    case Desktop::Compositor: return "the Wayland compositor";
    case Desktop::None: break;
  }
  return "no desktop";
}

bool anyInstalled(const std::vector<std::string_view>& tools, const ToolSteps& steps) {
  for (std::string_view tool : tools) {
    if (steps.installed(tool)) return true;
  }
  return false;
}

// Joins the names as prose: one stands alone, two give "dbus-send or gdbus", three give
// "xwallpaper, feh or hsetroot".
std::string listed(const std::vector<std::string_view>& tools) {
  std::string text;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) text += i + 1 == tools.size() ? " or " : ", ";
    text += tools[i];
  }
  return text;
}

// What the file starts with decides, not its name: a desktop tool given
// something else shows a plain colour, its default, or nothing, and some
// say they succeeded.
std::optional<std::string> notAPicture(const std::filesystem::path& picture) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // executed later.
  HostDescriptor file(::open(picture.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return "the new picture cannot be read";
  std::array<unsigned char, pictureSignatureLength> start{};
  std::size_t have = 0;
  // One read may return fewer bytes than asked for, so it repeats until the signature length is
  // reached. End of file or an error ends the loop, and the bytes read so far are judged.
  while (have < start.size()) {
    ssize_t got = ::read(file.get(), start.data() + have, start.size() - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  // The span covers only the bytes read, so the zeros left in the array after a short file take no
  // part in the match.
  if (pictureKindOf(std::span<const unsigned char>(start.data(), have)) != nullptr) return std::nullopt;
  std::string kinds;
  for (const PictureKind& kind : pictureKinds()) kinds += (kinds.empty() ? "" : ", ") + std::string(kind.name);
  return picture.filename().string() + " is not a picture (" + kinds + "), so no desktop tool was given it";
}

// Gives no result of its own: showOnDesktop reads the outcome from steps.failed() afterwards. It
// expects the caller to have found one of the desktop's tools and checked the picture, since
// neither is tested again here.
void tell(const DesktopChoice& choice, const std::filesystem::path& picture, ToolSteps& steps) {
  switch (choice.desktop) {
    case Desktop::Gnome:
      return tellGSettings(GSettingsDesktop::Gnome, picture, steps);
    case Desktop::Cinnamon:
      return tellGSettings(GSettingsDesktop::Cinnamon, picture, steps);
    case Desktop::Mate:
      return tellGSettings(GSettingsDesktop::Mate, picture, steps);
    case Desktop::Kde:
      return tellPlasma(picture, steps);
    case Desktop::Xfce:
      return tellXfce(picture, steps);
    case Desktop::Lxqt:
      return tellLxqt(picture, steps);
    case Desktop::Lxde:
      steps.run({"pcmanfm", "--set-wallpaper", picture.string()});
      return;
    case Desktop::Sway:
      return tellSway(picture, steps);
    case Desktop::PlainX:
      return tellRootWindow(picture, steps);
    case Desktop::Compositor:
      // swww's client fails where its daemon does not run.
      steps.change({"swww", "img", picture.string()});
      return;
    case Desktop::None:
      return;
  }
}

// A desktop found in the session without its tool: only where the
// session has no other way to show the picture is that news.
bool missingToolIsNews(const DesktopChoice& choice) {
  // When this is false, showOnDesktop gives DesktopTold::Nothing and writes no error line.
  return choice.request == DesktopRequest::ByName || choice.desktop == Desktop::PlainX ||
         choice.desktop == Desktop::Compositor;
}

std::string missingToolLine(const DesktopChoice& choice, const std::vector<std::string_view>& needed) {
  // The request is tested first, so that KAVELO_DESKTOP=x11 is answered in terms of the setting
  // rather than of the root window. After both tests only a Compositor found in the session is
  // left, given that missingToolIsNews held.
  if (choice.request == DesktopRequest::ByName)
    return "KAVELO_DESKTOP=" + choice.setting + ", but " + listed(needed) + " is not installed";
  if (choice.desktop == Desktop::PlainX)
    return "none of xwallpaper, feh and hsetroot, which set the X root window's background, is installed";
  return choice.named + " is not supported: it has no tool to be told with (swww, with its daemon running, "
         "would do)";
}

}  // namespace

// The checks run from the choice to the tool to the picture, and each can end the call before a
// desktop tool is given the picture. Failures are reported through steps, which writes to errors,
// while the Nothing outcomes explain themselves only in the detail.
DesktopOutcome showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice, ToolRunner& tools,
                             std::ostream& errors, const DesktopEnvironment& environment) {
  ToolSteps steps(tools, errors, environment);
  // This has to come before the test for Desktop::None, because chooseDesktop gives a refused
  // setting that same desktop; the other way round, a misspelled name would pass quietly as
  // nothing to tell.
  if (choice.request == DesktopRequest::Refused) {
    steps.report("KAVELO_DESKTOP=" + choice.setting + " is none of " + std::string(desktopNames()));
    return {DesktopTold::Failed, {}};
  }
  if (choice.desktop == Desktop::None) return {DesktopTold::Nothing, choice.named};
  std::vector<std::string_view> needed = toolsOf(choice.desktop);
  if (!anyInstalled(needed, steps)) {
    if (!missingToolIsNews(choice))
      return {DesktopTold::Nothing, std::string(nameOf(choice.desktop)) + " has none of " + listed(needed) + " installed"};
    steps.report(missingToolLine(choice, needed));
    return {DesktopTold::Failed, {}};
  }
  // The picture is opened only once there is a tool to give it to, so an unreadable file is not
  // reported where nothing would have been told anyway.
  if (std::optional<std::string> why = notAPicture(picture)) {
    steps.report(*why);
    return {DesktopTold::Failed, {}};
  }
  tell(choice, picture, steps);
  // The desktop functions return nothing, so steps is where a failure during tell shows up.
  if (steps.failed()) return {DesktopTold::Failed, {}};
  return {DesktopTold::Shown, std::string(nameOf(choice.desktop))};
}

// Differs from the other overload in building the tool runner itself, from the PATH that
// environment gives. The order of the last arguments tells the two apart.
DesktopOutcome showOnDesktop(const std::filesystem::path& picture, const DesktopChoice& choice,
                             const DesktopEnvironment& environment, std::ostream& errors) {
  // Without PATH, where exec itself would look.
  HostToolRunner tools(environment("PATH").value_or("/bin:/usr/bin"));
  return showOnDesktop(picture, choice, tools, errors, environment);
}

}  // namespace kavelo
