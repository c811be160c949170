// SPDX-License-Identifier: MIT
#include "desktop/desktop_choice.h"

#include <array>
#include <utility>

namespace kavelo {

namespace {

// Turns environment variables into a DesktopChoice. chooseDesktop reads KAVELO_DESKTOP first: a
// name in the settings table is taken as it is, an unknown one is refused, and an unset, empty or
// "auto" value passes the question to sessionDesktop. That function tries its variables in a fixed
// order, and the first one that decides ends the search. The tables share one entry type and one
// lookup without regard to case, but stay apart because each variable has its own vocabulary.
// Nothing is stored between calls.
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

// Only A to Z are folded, independent of the locale; other bytes, UTF-8 included, must match
// exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// N lets one function serve tables of different lengths. The search is linear and the first match
// wins.
template <std::size_t N>
std::optional<Desktop> lookUp(const std::array<NamedDesktop, N>& names, std::string_view name) {
  for (const NamedDesktop& entry : names) {
    if (sameIgnoringCase(entry.name, name)) return entry.desktop;
  }
  return std::nullopt;
}

// A variable that is set but empty counts as unset.
bool isSet(const DesktopEnvironment& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  return value && !value->empty();
}

// The first desktop XDG_CURRENT_DESKTOP names ("ubuntu:GNOME" is GNOME).
std::optional<Desktop> currentDesktop(std::string_view names) {
  // For "ubuntu:GNOME" the first pass looks up "ubuntu" and finds nothing, start moves to 7, and
  // the second pass matches "GNOME". After a trailing colon start equals the size, which substr
  // still accepts: the name is empty, matches no entry, and the loop ends.
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t colon = names.find(':', start);
    std::string_view name = names.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (std::optional<Desktop> desktop = lookUp(currentDesktopNames, name)) return desktop;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

// The order of the tests matters: variables that name a desktop come before those that only show
// which display server is there.
Desktop sessionDesktop(const DesktopEnvironment& environment) {
  std::optional<std::string> current = environment("XDG_CURRENT_DESKTOP");
  // A desktop that names itself and is none of these draws its own
  // background, which no tool of another desktop reaches.
  if (current && !current->empty()) return currentDesktop(*current).value_or(Desktop::None);
  if (std::optional<std::string> session = environment("DESKTOP_SESSION"); session && !session->empty()) {
    // A session file's path names the session by its last part.
    std::string_view name = *session;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name stays. A value
    // ending in "/plasma" gives "plasma".
    name = name.substr(name.rfind('/') + 1);
    // Unlike an unknown XDG_CURRENT_DESKTOP, an unknown session name does not settle the matter;
    // the tests below still run.
    if (std::optional<Desktop> desktop = lookUp(sessionNames, name)) return *desktop;
  }
  // This comes before the Wayland test because sway is itself a Wayland compositor and would end
  // there as None.
  if (isSet(environment, "SWAYSOCK")) return Desktop::Sway;
  // Under another Wayland compositor the X root window, if any, is hidden.
  std::optional<std::string> type = environment("XDG_SESSION_TYPE");
  if (isSet(environment, "WAYLAND_DISPLAY") || (type && *type == "wayland")) return Desktop::None;
  // DISPLAY counts only after Wayland is ruled out, since Xwayland sets it in Wayland sessions
  // too.
  if (isSet(environment, "DISPLAY")) return Desktop::PlainX;
  return Desktop::None;
}

}  // namespace

// "auto" gives nullopt here, so chooseDesktop has to deal with it before it calls this.
std::optional<Desktop> desktopNamed(std::string_view name) { return lookUp(settingNames, name); }

// Written by hand: a name added to settingNames must be added here too, or the refusal message
// leaves it out.
std::string_view desktopNames() {
  return "auto, none, gnome, budgie, unity, pantheon, cinnamon, mate, kde, plasma, xfce, lxqt, lxde, sway, x11";
}

DesktopChoice chooseDesktop(const DesktopEnvironment& environment) {
  std::optional<std::string> setting = environment("KAVELO_DESKTOP");
  if (!setting || setting->empty() || sameIgnoringCase(*setting, "auto"))
    return DesktopChoice{sessionDesktop(environment), DesktopRequest::Automatic, setting.value_or("")};
  std::optional<Desktop> named = desktopNamed(*setting);
  // Refused keeps a mistyped name apart from a chosen "none"; both carry Desktop::None.
  if (!named) return DesktopChoice{Desktop::None, DesktopRequest::Refused, *setting};
  return DesktopChoice{*named, DesktopRequest::ByName, *setting};
}

}  // namespace kavelo
