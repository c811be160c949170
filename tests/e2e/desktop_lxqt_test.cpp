// SPDX-License-Identifier: MIT
// Runs of the built kavelo in an LXQt session of the test's own: a real
// pcmanfm-qt drawing the desktop on an Xvfb, with a private session bus;
// what the screen shows after each run.

#include <gtest/gtest.h>

#include <fstream>

#include "support/desktop_machine.h"
#include "support/one_colour_png.h"
#include "support/virtual_display.h"

namespace kavelo {
namespace {

using testing::Colour;
using testing::DesktopMachine;
using testing::hostProgram;
using testing::VirtualDisplay;

TEST(DesktopLxqtTest, FourRunsInARowShowFourPicturesAtTheSamePath) {
  for (const char* needed : {"Xvfb", "xwd", "pcmanfm-qt", "dbus-run-session", "xwininfo"}) {
    if (hostProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed (tools/ensure-deps installs it)";
  }
  const std::vector<Colour> colours = {{0x33, 0x66, 0xCC}, {0xCC, 0x33, 0x11}, {0x22, 0xAA, 0x44}, {0xEE, 0xDD, 0x11}};
  DesktopMachine session;
  session.linkTool("pcmanfm-qt");
  session.linkTool("dbus-send");
  // The mode LXQt's own settings give (pcmanfm-qt's bare default, "none",
  // shows no picture, and it takes no other mode from a second instance).
  std::filesystem::create_directories(session.config() / "pcmanfm-qt/lxqt");
  std::ofstream(session.config() / "pcmanfm-qt/lxqt/settings.conf") << "[Desktop]\nWallpaperMode=zoom\n";
  for (std::size_t run = 0; run < colours.size(); ++run) {
    std::string name = "kleur" + std::to_string(run) + ".png";
    const Colour& colour = colours[run];
    std::ofstream(session.machine().onC("windows/" + name), std::ios::binary)
        << testing::onePngOfColour(colour.red, colour.green, colour.blue);
    std::ofstream(session.work() / ("list" + std::to_string(run)), std::ios::binary) << name << "\r\n";
  }
  // pcmanfm-qt's desktop needs a screen larger than a few icons.
  VirtualDisplay display("320x240x24");
  ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
  std::string list = testing::shellQuoted(session.machine().onC("backgrnd.lst").string());
  // Each run, then the screen once it differs from the one before (or after
  // 15 s, for a busy machine).
  testing::ProcessResult result = session.runOnPrivateBus(
      "pcmanfm-qt --desktop --profile=lxqt > /dev/null 2>&1 &\n"
      "desktop=$!\n"
      "i=0; until xwininfo -root -tree | grep -q pcmanfm-qt || [ $i -ge 300 ]; do sleep 0.05; i=$((i+1)); done\n"
      "xwd -root -silent > \"$W/shot-before\"\n"
      "last=\"$W/shot-before\"\n"
      "for n in 0 1 2 3; do\n"
      "  cp \"$W/list$n\" " +
          list +
          "\n"
          "  kavelo > /dev/null 2>> \"$W/errors\"; echo $? >> \"$W/status\"\n"
          "  i=0; while :; do xwd -root -silent > \"$W/shot$n\"; cmp -s \"$W/shot$n\" \"$last\" || break\n"
          "    [ $i -ge 60 ] && break; sleep 0.25; i=$((i+1)); done\n"
          "  sleep 0.3; xwd -root -silent > \"$W/shot$n\"; last=\"$W/shot$n\"\n"
          "done\n"
          // A bus that cannot be reached: pcmanfm-qt alone would end well.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=$W/no-bus kavelo > /dev/null 2> \"$W/dead-bus\"; echo $? >> \"$W/status\"\n"
      "kill $desktop; wait $desktop\n",
      {"XDG_CURRENT_DESKTOP=LXQt", "DISPLAY=" + display.display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
  EXPECT_EQ(session.read(session.work() / "status"), "0\n0\n0\n0\n0\n");
  EXPECT_TRUE(session.read(session.work() / "dead-bus")
                  .starts_with("kavelo: the desktop background was not set: dbus-send ended with status 1"))
      << session.read(session.work() / "dead-bus");
  EXPECT_EQ(session.read(session.work() / "errors"), "");
  for (std::size_t run = 0; run < colours.size(); ++run) {
    SCOPED_TRACE(run);
    std::string shot = session.read(session.work() / ("shot" + std::to_string(run)));
    // Away from the corner where pcmanfm-qt puts its icons.
    EXPECT_EQ(VirtualDisplay::colourInXwd(shot, 240, 200), colours[run]);
  }
}

}  // namespace
}  // namespace kavelo
