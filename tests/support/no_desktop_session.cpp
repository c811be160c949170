// SPDX-License-Identifier: MIT
// No test reaches the desktop of the person running the tests: before any
// test starts, this process (and so every program a test starts) loses
// the variables that lead to a session's display, bus and desktop, and
// KAVELO's own telling of the desktop is off. A test of the desktop sets
// up a session of its own and says so in the environment it gives.

#include <cstdlib>
#include <initializer_list>

namespace {

const bool sessionCleared = [] {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                           "DESKTOP_SESSION", "XDG_SESSION_TYPE", "SWAYSOCK", "XAUTHORITY"})
    ::unsetenv(name);
  ::setenv("KAVELO_DESKTOP", "none", 1);
  return true;
}();

}  // namespace
