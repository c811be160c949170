// SPDX-License-Identifier: MIT
// No test reaches the desktop of the person running the tests: before any
// test starts, this process (and so every program a test starts) loses
// the variables that lead to a session's display, bus and desktop, and
// KAVELO's own telling of the desktop is off. A test of the desktop sets
// up a session of its own and says so in the environment it gives.
//
// This file is compiled into every test program (not into the support
// library, whose unreferenced files the linker leaves out), and the test
// below runs in each of them.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr std::array sessionVariables{"DISPLAY",         "WAYLAND_DISPLAY",  "DBUS_SESSION_BUS_ADDRESS",
                                      "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_TYPE",
                                      "SWAYSOCK",        "XAUTHORITY"};

const bool sessionCleared = [] {
  for (const char* name : sessionVariables) ::unsetenv(name);
  ::setenv("KAVELO_DESKTOP", "none", 1);
  return true;
}();

TEST(NoDesktopSessionTest, TheSessionsVariablesAreGoneBeforeAnyTestStarts) {
  ASSERT_TRUE(sessionCleared);
  for (const char* name : sessionVariables) EXPECT_EQ(std::getenv(name), nullptr) << name;
  const char* desktop = std::getenv("KAVELO_DESKTOP");
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(std::string(desktop), "none");
}

}  // namespace
