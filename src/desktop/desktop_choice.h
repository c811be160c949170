// SPDX-License-Identifier: MIT
#pragma once
// Which desktop KAVELO tells of the new picture: the one KAVELO_DESKTOP
// names, or with "auto" (and unset) the one the session's environment
// names, as freedesktop programs find it: XDG_CURRENT_DESKTOP first, then
// DESKTOP_SESSION, then a sway socket, then a plain X display.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavelo {

// Gives the value of one environment variable, or nullopt when it is unset.
using DesktopEnvironment = std::function<std::optional<std::string>(std::string_view name)>;

enum class Desktop : std::uint8_t {
  None,      // nothing to tell
  Gnome,     // and Budgie, Unity, Pantheon: GNOME's GSettings keys
  Cinnamon,
  Mate,
  Kde,
  Xfce,
  Lxqt,
  Lxde,
  Sway,
  PlainX,    // an X session without a desktop of its own: the root window
  Compositor,  // a Wayland compositor with no tool of its own: swww, where it runs
};

// Whether the user chose the desktop: then a desktop that cannot be told
// says why on standard error; a desktop found in the session stays quiet.
enum class DesktopRequest : std::uint8_t { Automatic, ByName, Refused };

struct DesktopChoice {
  Desktop desktop = Desktop::None;
  DesktopRequest request = DesktopRequest::Automatic;
  std::string setting;  // KAVELO_DESKTOP as given, for messages
  // The name the session gives its desktop (XDG_CURRENT_DESKTOP's), for
  // messages; with Desktop::None, why no desktop is told.
  std::string named;
};

DesktopChoice chooseDesktop(const DesktopEnvironment& environment);

// The desktop a KAVELO_DESKTOP value names ("gnome", "KDE", ...), without
// regard to case; nullopt for a name it does not know. "auto" is not a
// desktop; "none" is Desktop::None.
std::optional<Desktop> desktopNamed(std::string_view name);

// The names KAVELO_DESKTOP takes, for the message that refuses another.
std::string_view desktopNames();

}  // namespace kavelo
