// SPDX-License-Identifier: MIT
#include "desktop/desktop_choice.h"

#include <array>
#include <utility>

namespace kavelo {

namespace {

// Decides from environment variables alone which desktop should get the picture. chooseDesktop
// looks at KAVELO_DESKTOP first; if that is unset, empty or "auto", sessionDesktop works through
// XDG_CURRENT_DESKTOP, DESKTOP_SESSION, SWAYSOCK, the signs of Wayland and finally DISPLAY, and
// the first that settles the matter wins. Names are matched against constant tables without regard
// to case, with a separate table for each variable because the same desktop is spelled differently
// in each. The resulting DesktopChoice also records how it was reached, which showOnDesktop uses
// to decide what is worth reporting.
struct NamedDesktop {
  std::string_view name;
  Desktop desktop;
};

// KAVELO_DESKTOP's names.
constexpr std::array settingNames{
    NamedDesktop{"none", Desktop::None},     NamedDesktop{"gnome", Desktop::Gnome},
    NamedDesktop{"budgie", Desktop::Gnome},  NamedDesktop{"unity", Desktop::Gnome},
    NamedDesktop{"pantheon", Desktop::Gnome}, NamedDesktop{"cinnamon", Desktop::Cinnamon},
    NamedDesktop{"mate", Desktop::Mate},     NamedDesktop{"kde", Desktop::Kde},
    NamedDesktop{"plasma", Desktop::Kde},    NamedDesktop{"xfce", Desktop::Xfce},
    NamedDesktop{"lxqt", Desktop::Lxqt},     NamedDesktop{"lxde", Desktop::Lxde},
    NamedDesktop{"sway", Desktop::Sway},     NamedDesktop{"x11", Desktop::PlainX},
};

// The names desktops give themselves in XDG_CURRENT_DESKTOP.
constexpr std::array currentDesktopNames{
    NamedDesktop{"gnome", Desktop::Gnome},      NamedDesktop{"gnome-classic", Desktop::Gnome},
    NamedDesktop{"gnome-flashback", Desktop::Gnome}, NamedDesktop{"budgie", Desktop::Gnome},
    NamedDesktop{"unity", Desktop::Gnome},      NamedDesktop{"pantheon", Desktop::Gnome},
    NamedDesktop{"x-cinnamon", Desktop::Cinnamon}, NamedDesktop{"cinnamon", Desktop::Cinnamon},
    NamedDesktop{"mate", Desktop::Mate},        NamedDesktop{"kde", Desktop::Kde},
    NamedDesktop{"xfce", Desktop::Xfce},        NamedDesktop{"lxqt", Desktop::Lxqt},
    NamedDesktop{"lxde", Desktop::Lxde},        NamedDesktop{"sway", Desktop::Sway},
};

// Window managers that name themselves in XDG_CURRENT_DESKTOP and leave the
// background to the X root window.
constexpr std::array<std::string_view, 22> windowManagerNames{
    "i3",     "openbox",   "bspwm",  "awesome",    "herbstluftwm", "xmonad",  "qtile",  "dwm",
    "leftwm", "jwm",       "fluxbox", "icewm",     "spectrwm",     "fvwm",    "fvwm3",  "cwm",
    "ratpoison", "stumpwm", "windowmaker", "evilwm", "twm",        "blackbox"};

// Wayland compositors that draw no background of their own.
constexpr std::array<std::string_view, 6> compositorNames{"hyprland", "river", "wayfire", "labwc", "niri", "dwl"};

// The session names display managers put in DESKTOP_SESSION.
constexpr std::array sessionNames{
    NamedDesktop{"gnome", Desktop::Gnome},          NamedDesktop{"gnome-xorg", Desktop::Gnome},
    NamedDesktop{"gnome-wayland", Desktop::Gnome},  NamedDesktop{"gnome-classic", Desktop::Gnome},
    NamedDesktop{"ubuntu", Desktop::Gnome},         NamedDesktop{"ubuntu-xorg", Desktop::Gnome},
    NamedDesktop{"ubuntu-wayland", Desktop::Gnome}, NamedDesktop{"budgie-desktop", Desktop::Gnome},
    NamedDesktop{"unity", Desktop::Gnome},          NamedDesktop{"pantheon", Desktop::Gnome},
    NamedDesktop{"cinnamon", Desktop::Cinnamon},    NamedDesktop{"cinnamon2d", Desktop::Cinnamon},
    NamedDesktop{"mate", Desktop::Mate},            NamedDesktop{"plasma", Desktop::Kde},
    NamedDesktop{"plasmawayland", Desktop::Kde},    NamedDesktop{"plasmax11", Desktop::Kde},
    NamedDesktop{"kde-plasma", Desktop::Kde},       NamedDesktop{"xfce", Desktop::Xfce},
    NamedDesktop{"xubuntu", Desktop::Xfce},         NamedDesktop{"lxqt", Desktop::Lxqt},
    NamedDesktop{"lubuntu", Desktop::Lxqt},         NamedDesktop{"lxde", Desktop::Lxde},
    NamedDesktop{"sway", Desktop::Sway},
};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The template parameter lets one search serve tables of different lengths. The first matching
// entry wins, and nullopt means the name is in none of them.
template <std::size_t N>
std::optional<Desktop> lookUp(const std::array<NamedDesktop, N>& names, std::string_view name) {
  for (const NamedDesktop& entry : names) {
    if (sameIgnoringCase(entry.name, name)) return entry.desktop;
  }
  return std::nullopt;
}

// A variable that is set but empty counts as not set.
bool isSet(const DesktopEnvironment& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  return value && !value->empty();
}

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known : names)
    if (sameIgnoringCase(known, name)) return true;
  return false;
}

// Either sign is enough. The session type is compared exactly, unlike the desktop names.
bool onWayland(const DesktopEnvironment& environment) {
  std::optional<std::string> type = environment("XDG_SESSION_TYPE");
  return isSet(environment, "WAYLAND_DISPLAY") || (type && *type == "wayland");
}

// The first desktop XDG_CURRENT_DESKTOP names ("ubuntu:GNOME" is GNOME).
std::optional<DesktopChoice> currentDesktop(std::string_view names, const DesktopEnvironment& environment) {
  // For "ubuntu:GNOME" the first colon is at 6; "ubuntu" is in none of the tables used here, so
  // start becomes 7 and "GNOME" matches. The bound includes names.size() because a trailing colon
  // puts start exactly there, where substr still gives an empty name. The break on a missing colon
  // ends the loop after the last name.
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t colon = names.find(':', start);
    std::string_view name = names.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // Keeps the spelling of the environment, which ends up in messages, rather than that of the
    // table.
    std::string own(name);
    if (std::optional<Desktop> desktop = lookUp(currentDesktopNames, name))
      return DesktopChoice{*desktop, DesktopRequest::Automatic, {}, own};
    if (isOneOf(windowManagerNames, name)) {
      // DISPLAY alone does not prove an X session, since Xwayland sets it under Wayland too, so
      // Wayland is ruled out first. A window manager such as qtile, which runs on both, therefore
      // becomes PlainX or Compositor depending on the session.
      if (!onWayland(environment) && isSet(environment, "DISPLAY"))
        return DesktopChoice{Desktop::PlainX, DesktopRequest::Automatic, {}, own};
      return DesktopChoice{Desktop::Compositor, DesktopRequest::Automatic, {}, own};
    }
    if (isOneOf(compositorNames, name)) return DesktopChoice{Desktop::Compositor, DesktopRequest::Automatic, {}, own};
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

// The sources are tried in order of how precisely they name the desktop, and those near the end
// only tell what kind of display there is. The text in named is either the name found or, with
// Desktop::None, the reason nothing was found.
DesktopChoice sessionDesktop(const DesktopEnvironment& environment) {
  auto found = [](Desktop desktop, std::string named = {}) {
    return DesktopChoice{desktop, DesktopRequest::Automatic, {}, std::move(named)};
  };
  std::optional<std::string> current = environment("XDG_CURRENT_DESKTOP");
  // A desktop that names itself and is none of these draws its own
  // background, which no tool of another desktop reaches.
  if (current && !current->empty()) {
    if (std::optional<DesktopChoice> choice = currentDesktop(*current, environment)) return *choice;
    return found(Desktop::None, "XDG_CURRENT_DESKTOP=" + *current + " names no desktop KAVELO knows");
  }
  // Reached only when XDG_CURRENT_DESKTOP is unset or empty. A session name missing from the table
  // does not end the search, as an unknown name there does, but falls through to the display
  // variables.
  if (std::optional<std::string> session = environment("DESKTOP_SESSION"); session && !session->empty()) {
    // A session file's path names the session by its last part.
    std::string_view name = *session;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
    // "/usr/share/xsessions/plasma" leaves "plasma".
    name = name.substr(name.rfind('/') + 1);
    if (std::optional<Desktop> desktop = lookUp(sessionNames, name)) return found(*desktop, std::string(name));
  }
  // Sway is a Wayland compositor itself, so this must precede the onWayland test, which would
  // otherwise make it a plain Compositor.
  if (isSet(environment, "SWAYSOCK")) return found(Desktop::Sway, "sway");
  // Under another Wayland compositor the X root window, if any, is hidden.
  if (onWayland(environment)) return found(Desktop::Compositor, "a Wayland compositor that names itself nowhere");
  if (isSet(environment, "DISPLAY")) return found(Desktop::PlainX, "X");
  return found(Desktop::None,
               "no desktop found: XDG_CURRENT_DESKTOP, DESKTOP_SESSION, WAYLAND_DISPLAY and DISPLAY are not set");
}

}  // namespace

// "auto" is not in the table and gives nullopt, so chooseDesktop handles it beforehand. No setting
// leads to Desktop::Compositor, which only the session can yield.
std::optional<Desktop> desktopNamed(std::string_view name) { return lookUp(settingNames, name); }

// Written out by hand for the message about a refused setting: "auto" and then the names of
// settingNames. A name added to that table has to be added here as well.
std::string_view desktopNames() {
  return "auto, none, gnome, budgie, unity, pantheon, cinnamon, mate, kde, plasma, xfce, lxqt, lxde, sway, x11";
}

DesktopChoice chooseDesktop(const DesktopEnvironment& environment) {
  std::optional<std::string> setting = environment("KAVELO_DESKTOP");
  if (!setting || setting->empty() || sameIgnoringCase(*setting, "auto")) {
    DesktopChoice choice = sessionDesktop(environment);
    // Keeps the text as given, so "AUTO" stays "AUTO", and an unset variable becomes an empty
    // string.
    choice.setting = setting.value_or("");
    return choice;
  }
  std::optional<Desktop> named = desktopNamed(*setting);
  // The desktop is None here too, so a caller has to look at request to tell a refused name from a
  // wish for no desktop.
  if (!named) return DesktopChoice{Desktop::None, DesktopRequest::Refused, *setting, {}};
  // showOnDesktop passes named on as the reason nothing was told, so it holds the whole
  // "KAVELO_DESKTOP=none" and not just the value.
  if (*named == Desktop::None)
    return DesktopChoice{Desktop::None, DesktopRequest::ByName, *setting, "KAVELO_DESKTOP=" + *setting};
  return DesktopChoice{*named, DesktopRequest::ByName, *setting, *setting};
}

}  // namespace kavelo
