// SPDX-License-Identifier: MIT
// A run of the built kavelo in a plain X session of the test's own (Xvfb):
// afterwards the root window shows the chosen picture, whichever of the
// root window tools is installed.

#include <gtest/gtest.h>

#include "support/desktop_machine.h"
#include "support/one_colour_png.h"
#include "support/virtual_display.h"

namespace kavelo {
namespace {

using testing::Colour;
using testing::DesktopMachine;
using testing::hostProgram;
using testing::VirtualDisplay;

// Each test gives a DesktopMachine its tools, linked from the host or faked by a short script,
// writes a picture file and a list naming it, runs kavelo and judges what the run left. The first
// two tests start a virtual display and read single pixels of its root window back. The last needs
// no X server, because its faked tools only note that they were started.
struct RootCase {
  const char* name;
  std::vector<std::string> realTools;
  // A tool that ends well and sets nothing, as feh 3.9 does on a bare Xvfb.
  std::string idleTool;
  Colour colour;
};

TEST(DesktopRootWindowTest, TheRootWindowShowsThePictureAfterTheRun) {
  for (const char* needed : {"Xvfb", "xwd", "xprop"}) {
    if (hostProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed (tools/ensure-deps installs it)";
  }
  const std::vector<RootCase> cases = {
      {"xwallpaper", {"xwallpaper"}, "", {0x33, 0x66, 0xCC}},
      {"hsetroot", {"hsetroot"}, "", {0xCC, 0x33, 0x11}},
      {"a tool that sets nothing, then hsetroot", {"hsetroot"}, "xwallpaper", {0x22, 0xAA, 0x44}},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopMachine session;
    bool available = session.linkTool("xprop");
    for (const std::string& tool : c.realTools) available = available && session.linkTool(tool);
    if (!available) {
      // A missing Xvfb, xwd or xprop skips the whole test, but a missing setter fails it, so a
      // case cannot drop out unnoticed. The other cases still run.
      ADD_FAILURE() << "a tool of this case is not installed (tools/ensure-deps installs it)";
      continue;
    }
    if (!c.idleTool.empty()) session.fakeTool(c.idleTool, "exit 0");
    VirtualDisplay display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    // With one name in the list, the run has no choice of picture to make.
    session.machine().setList(std::vector<std::string>{"effen.jpg"});
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before kavelo starts. The bytes are PNG under a .jpg name, so the case also needs the name
    // not to decide what counts as a picture.
    std::ofstream(session.machine().onC("windows/effen.jpg"))
        << testing::onePngOfColour(c.colour.red, c.colour.green, c.colour.blue);
    std::optional<Colour> before = display.rootColour(10, 10);
    ASSERT_TRUE(before.has_value());
    // Had the root window this colour already, the checks below would pass without anything being
    // set.
    EXPECT_NE(*before, c.colour);

    testing::ProcessResult result = session.runKavelo({"DISPLAY=" + display.display()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errorOutput, "");
    // Away from the edges, which scaling may blend with what lies beyond.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{32, 24}, std::pair{53, 37}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // An empty optional equals no colour, so a pixel that cannot be read fails here too.
      EXPECT_EQ(display.rootColour(x, y), c.colour);
    }
  }
}

TEST(DesktopRootWindowTest, FourRunsInARowUnderAWindowManagerShowFourPictures) {
  for (const char* needed : {"Xvfb", "xwd", "xprop"}) {
    if (hostProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed (tools/ensure-deps installs it)";
  }
  const std::vector<Colour> colours = {{0x33, 0x66, 0xCC}, {0xCC, 0x33, 0x11}, {0x22, 0xAA, 0x44}, {0xEE, 0xDD, 0x11}};
  for (const char* tool : {"xwallpaper", "hsetroot"}) {
    SCOPED_TRACE(tool);
    DesktopMachine session;
    if (!session.linkTool("xprop") || !session.linkTool(tool)) {
      ADD_FAILURE() << tool << " is not installed (tools/ensure-deps installs it)";
      continue;
    }
    // One display and one machine serve all four runs, so each run has to replace what the one
    // before it left: run 1 expects CC3311 where run 0 showed 3366CC.
    VirtualDisplay display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    for (std::size_t run = 0; run < colours.size(); ++run) {
      SCOPED_TRACE(run);
      const Colour& colour = colours[run];
      std::string name = "kleur" + std::to_string(run) + ".png";
      session.machine().setList(std::vector<std::string>{name});
      std::ofstream(session.machine().onC("windows/" + name)) << testing::onePngOfColour(colour.red, colour.green, colour.blue);
      testing::ProcessResult result =
          session.runKavelo({"DISPLAY=" + display.display(), "XDG_CURRENT_DESKTOP=i3"});
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.errorOutput, "");
      EXPECT_EQ(display.rootColour(32, 24), colour);
    }
  }
}

TEST(DesktopRootWindowTest, AFileThatIsNoPictureReachesNoToolAndGivesALine) {
  DesktopMachine session;
  std::string record = testing::shellQuoted((session.work() / "started").string());
  // Each fake appends its name to the record, so the file exists as soon as one of them is
  // started, and its absence below shows that none was.
  for (const char* tool : {"xwallpaper", "feh", "hsetroot", "xprop"})
    session.fakeTool(tool, std::string("echo ") + tool + " >> " + record);
  session.machine().setList(std::vector<std::string>{"kapot.jpg"});
  std::ofstream(session.machine().onC("windows/kapot.jpg")) << "Bad image: this is text\n";
  testing::ProcessResult result = session.runKavelo({"DISPLAY=:0"});
  // A background that cannot be set costs a line on the error output, not the exit status.
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errorOutput, "kavelo: the desktop background was not set: temp.jpg is not a picture (JPEG, PNG, "
                                "GIF, BMP, WebP), so no desktop tool was given it\n");
  EXPECT_FALSE(std::filesystem::exists(session.work() / "started"));
  // The run itself made its copy: the fault is the picture's.
  EXPECT_EQ(session.read(session.picture()), "Bad image: this is text\n");
}

}  // namespace
}  // namespace kavelo
