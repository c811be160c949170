// SPDX-License-Identifier: MIT
// Which desktop a session's environment names, and what KAVELO_DESKTOP
// makes of it.

#include <gtest/gtest.h>

#include <map>

#include "desktop/desktop_choice.h"

namespace kavelo {
namespace {

// Checks how chooseDesktop turns a session's environment into a desktop, a kind of request and a
// text that explains it. environmentOf wraps a map as the lookup function chooseDesktop takes, so
// a test sees just the variables its row lists and the real session of the machine plays no part.
// One table test compares desktop and request, the other the text given when the result is None.
// Both build a fresh lookup for each row, so rows share no state and their order does not matter.
DesktopEnvironment environmentOf(std::map<std::string, std::string> values) {
  // The lambda owns the map, so the lookup stays valid after environmentOf has returned; a
  // reference to the parameter would dangle.
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    // An absent variable gives nullopt and one set to nothing gives an empty string, so a row can
    // state either.
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Rows fill these members by position, so a change of their order has to be made in the table too.
struct ChoiceCase {
  const char* name;
  std::map<std::string, std::string> environment;
  Desktop desktop;
  // Automatic when the session decides, which includes KAVELO_DESKTOP being empty or auto in any
  // case; ByName when the setting is a known name or none; Refused when it is an unknown one.
  DesktopRequest request;
};

// The rows fix an order of precedence. KAVELO_DESKTOP wins over the session, DESKTOP_SESSION
// stands in for an empty or missing XDG_CURRENT_DESKTOP, and signs of Wayland count before
// DISPLAY: qtile with both displays set gives Compositor, while i3 with DISPLAY=:1 alone gives
// PlainX.
TEST(DesktopChoiceTest, TheSessionNamesItsDesktopAsFreedesktopProgramsReadIt) {
  // In ubuntu:GNOME the first entry is passed over and the second decides. An unknown name also
  // blocks the step down to DISPLAY: Enlightenment with DISPLAY=:0 gives None, though the same
  // DISPLAY with no desktop named gives PlainX.
  const std::vector<ChoiceCase> cases = {
      {"nothing at all", {}, Desktop::None, DesktopRequest::Automatic},
      {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, Desktop::Gnome, DesktopRequest::Automatic},
      {"Ubuntu's list, its first known name",
       {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       Desktop::Gnome,
       DesktopRequest::Automatic},
      {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, Desktop::Gnome, DesktopRequest::Automatic},
      {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity"}}, Desktop::Gnome, DesktopRequest::Automatic},
      {"Pantheon", {{"XDG_CURRENT_DESKTOP", "Pantheon"}}, Desktop::Gnome, DesktopRequest::Automatic},
      {"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, Desktop::Cinnamon, DesktopRequest::Automatic},
      {"MATE", {{"XDG_CURRENT_DESKTOP", "MATE"}}, Desktop::Mate, DesktopRequest::Automatic},
      {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}}, Desktop::Kde, DesktopRequest::Automatic},
      {"Xfce", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, Desktop::Xfce, DesktopRequest::Automatic},
      {"LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, Desktop::Lxqt, DesktopRequest::Automatic},
      {"LXDE", {{"XDG_CURRENT_DESKTOP", "LXDE"}}, Desktop::Lxde, DesktopRequest::Automatic},
      {"sway", {{"XDG_CURRENT_DESKTOP", "sway"}}, Desktop::Sway, DesktopRequest::Automatic},
      {"a desktop of its own that KAVELO does not know, on X",
       {{"XDG_CURRENT_DESKTOP", "Enlightenment"}, {"DISPLAY", ":0"}},
       Desktop::None,
       DesktopRequest::Automatic},
      {"only the session's name", {{"DESKTOP_SESSION", "plasma"}}, Desktop::Kde, DesktopRequest::Automatic},
      {"the session's name as a path",
       {{"DESKTOP_SESSION", "/usr/share/xsessions/xfce"}},
       Desktop::Xfce,
       DesktopRequest::Automatic},
      {"an empty current desktop falls to the session's name",
       {{"XDG_CURRENT_DESKTOP", ""}, {"DESKTOP_SESSION", "mate"}},
       Desktop::Mate,
       DesktopRequest::Automatic},
      {"a sway socket", {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, Desktop::Sway, DesktopRequest::Automatic},
      {"another Wayland compositor: not the X root window it hides",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}},
       Desktop::Compositor,
       DesktopRequest::Automatic},
      {"a Wayland session by its type",
       {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
       Desktop::Compositor,
       DesktopRequest::Automatic},
      {"a window manager that names itself, on X: the root window",
       {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":1"}},
       Desktop::PlainX,
       DesktopRequest::Automatic},
      {"another, in a list", {{"XDG_CURRENT_DESKTOP", "X-Generic:openbox"}, {"DISPLAY", ":0"}}, Desktop::PlainX,
       DesktopRequest::Automatic},
      {"a window manager on Wayland (qtile can be either)",
       {{"XDG_CURRENT_DESKTOP", "qtile"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       Desktop::Compositor,
       DesktopRequest::Automatic},
      {"a wlroots compositor that names itself",
       {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       Desktop::Compositor,
       DesktopRequest::Automatic},
      {"a plain X session", {{"DISPLAY", ":0"}}, Desktop::PlainX, DesktopRequest::Automatic},
      {"an empty DISPLAY is none", {{"DISPLAY", ""}}, Desktop::None, DesktopRequest::Automatic},
      {"auto is the default",
       {{"KAVELO_DESKTOP", "auto"}, {"DISPLAY", ":0"}},
       Desktop::PlainX,
       DesktopRequest::Automatic},
      {"auto in capitals is auto too",
       {{"KAVELO_DESKTOP", "AUTO"}, {"DISPLAY", ":0"}},
       Desktop::PlainX,
       DesktopRequest::Automatic},
      {"an empty setting counts as auto",
       {{"KAVELO_DESKTOP", ""}, {"XDG_CURRENT_DESKTOP", "KDE"}},
       Desktop::Kde,
       DesktopRequest::Automatic},
      {"none, in a session", {{"KAVELO_DESKTOP", "none"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, Desktop::None,
       DesktopRequest::ByName},
      {"a name, in any case, over the session",
       {{"KAVELO_DESKTOP", "Xfce"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       Desktop::Xfce,
       DesktopRequest::ByName},
      {"plasma is KDE", {{"KAVELO_DESKTOP", "plasma"}}, Desktop::Kde, DesktopRequest::ByName},
      {"x11 is the root window", {{"KAVELO_DESKTOP", "x11"}}, Desktop::PlainX, DesktopRequest::ByName},
      {"a name KAVELO does not know",
       {{"KAVELO_DESKTOP", "windows"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       Desktop::None,
       DesktopRequest::Refused},
  };
  for (const ChoiceCase& c : cases) {
    // The expectations are the same two lines for every row, so a failure needs the row's name to
    // be traced.
    SCOPED_TRACE(c.name);
    DesktopChoice choice = chooseDesktop(environmentOf(c.environment));
    EXPECT_EQ(choice.desktop, c.desktop);
    // The desktop alone is not enough: None comes with all three requests, as for an empty
    // environment, for the setting none and for the setting windows.
    EXPECT_EQ(choice.request, c.request);
  }
}

// Three causes of None, three texts: nothing set, a session name that is not known, and the user's
// own setting. The last row sets None with a capital and expects that spelling back, so matching
// ignores case but the text does not change it.
TEST(DesktopChoiceTest, NoDesktopToTellSaysWhy) {
  // The texts are compared whole, so a change of wording in chooseDesktop has to be made here as
  // well.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{}, "no desktop found: XDG_CURRENT_DESKTOP, DESKTOP_SESSION, WAYLAND_DISPLAY and DISPLAY are not set"},
      {{{"XDG_CURRENT_DESKTOP", "Enlightenment"}}, "XDG_CURRENT_DESKTOP=Enlightenment names no desktop KAVELO knows"},
      {{{"KAVELO_DESKTOP", "None"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "KAVELO_DESKTOP=None"},
  };
  for (const auto& [environment, why] : cases) {
    SCOPED_TRACE(why);
    DesktopChoice choice = chooseDesktop(environmentOf(environment));
    EXPECT_EQ(choice.desktop, Desktop::None);
    EXPECT_EQ(choice.named, why);
  }
}

}  // namespace
}  // namespace kavelo
