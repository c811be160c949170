// SPDX-License-Identifier: MIT
// No run that a test starts reaches the desktop of the person running the
// tests. The test makes a desktop session of its own (a private session
// bus with GNOME's background key in dconf, and a private X server) and
// starts this same test program in it, as `make test` starts in a
// person's session; the inner test starts kavelo as every test does.
// Afterwards the key and the root window are as they were, while the same
// kavelo started with the session's variables changes both.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/desktop_machine.h"
#include "support/sample_machine.h"
#include "support/virtual_display.h"

namespace kavelo {
namespace {

using testing::DesktopMachine;
using testing::hostProgram;
using testing::VirtualDisplay;

// The environment this process was started with, whatever it has unset
// since: the strings the kernel put in place, NUL-separated.
std::vector<std::string> startingEnvironment() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> variables;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    variables.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return variables;
}

bool startedWith(const std::string& name) {
  for (const std::string& variable : startingEnvironment())
    if (variable.starts_with(name + "=")) return true;
  return false;
}

constexpr const char* innerTest = "SessionUntouchedInnerTest.StartsKaveloAsEveryTestDoes";

// Left out of ctest's list: it runs inside the test below, which gives it
// the session.
TEST(SessionUntouchedInnerTest, StartsKaveloAsEveryTestDoes) {
  if (!startedWith("DISPLAY") || !startedWith("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "runs inside SessionUntouchedTest, which starts it in a desktop session of its own";
  testing::SampleMachine machine;
  testing::ProcessResult result = machine.runKavelo();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SessionUntouchedTest, ARunStartedByATestLeavesTheSessionsBackgroundAndRootWindowAlone) {
  for (const char* needed : {"dbus-run-session", "dconf", "gsettings", "Xvfb", "xprop", "hsetroot"}) {
    if (hostProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed (tools/ensure-deps installs it)";
  }
  DesktopMachine session;
  for (const char* tool : {"gsettings", "xprop", "hsetroot"}) ASSERT_TRUE(session.linkTool(tool)) << tool;
  VirtualDisplay display;
  ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
  const std::filesystem::path tests = std::filesystem::read_symlink("/proc/self/exe");

  // The inner test twice, in a GNOME session and in a plain X one; then,
  // to show that the session is one a run would reach, kavelo itself the
  // same two ways with the session's variables.
  testing::ProcessResult result = session.runOnPrivateBus(
      "key=org.gnome.desktop.background; root() { xprop -root _XROOTPMAP_ID; }\n"
      "dconf write /org/gnome/desktop/background/picture-uri \"'file:///the/persons/own.jpg'\"\n"
      "gsettings get $key picture-uri > \"$W/uri-before\"; root > \"$W/root-before\"\n"
      "\"$TESTS\" --gtest_filter=$INNER > \"$W/inner-gnome\" 2>&1; echo $? >> \"$W/inner-gnome\"\n"
      "(unset XDG_CURRENT_DESKTOP; \"$TESTS\" --gtest_filter=$INNER > \"$W/inner-x\" 2>&1; echo $? >> \"$W/inner-x\")\n"
      "gsettings get $key picture-uri > \"$W/uri-inner\"; root > \"$W/root-inner\"\n"
      "kavelo > \"$W/kavelo-gnome\"; echo $? >> \"$W/kavelo-gnome\"\n"
      "(unset XDG_CURRENT_DESKTOP; kavelo > \"$W/kavelo-x\"; echo $? >> \"$W/kavelo-x\")\n"
      "gsettings get $key picture-uri > \"$W/uri-kavelo\"; root > \"$W/root-kavelo\"\n",
      {"DISPLAY=" + display.display(), "XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=dconf",
       "TESTS=" + tests.string(), std::string("INNER=") + innerTest});
  ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
  auto read = [&](const char* name) { return withoutLineEnd(session.read(session.work() / name)); };
  ASSERT_EQ(read("uri-before"), "'file:///the/persons/own.jpg'");
  ASSERT_EQ(read("root-before").find("pixmap id #"), std::string::npos) << read("root-before");

  // The inner test ran, and ran in the session: it did not skip.
  for (const char* inner : {"inner-gnome", "inner-x"}) {
    SCOPED_TRACE(inner);
    const std::string output = read(inner);
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("\n0")) << output;
  }
  EXPECT_EQ(read("uri-inner"), read("uri-before"));
  EXPECT_EQ(read("root-inner"), read("root-before"));

  // The session is one that a run reaches.
  EXPECT_TRUE(read("kavelo-gnome").ends_with("\n0")) << read("kavelo-gnome");
  EXPECT_TRUE(read("kavelo-x").ends_with("\n0")) << read("kavelo-x");
  EXPECT_NE(read("uri-kavelo"), read("uri-before"));
  EXPECT_NE(read("uri-kavelo").find("/c/windows/temp.jpg"), std::string::npos) << read("uri-kavelo");
  EXPECT_NE(read("root-kavelo").find("pixmap id #"), std::string::npos) << read("root-kavelo");
}

}  // namespace
}  // namespace kavelo
