// SPDX-License-Identifier: MIT
// Runs of the built kavelo in a KDE Plasma session of the test's own: a
// private session bus with a stand-in for plasmashell's scripting
// interface (plasmashell itself needs a real screen), which answers as
// plasmashell does and records each script and the file it would load.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/desktop_text.h"
#include "support/desktop_machine.h"
#include "support/one_colour_png.h"

namespace kavelo {
namespace {

using testing::DesktopMachine;
using testing::hostProgram;

struct Call {
  std::vector<std::string> images;
  std::string loaded;  // "SIZE HEX" of the file the last image names
};

std::vector<Call> callsIn(const std::string& record) {
  std::vector<Call> calls;
  std::istringstream lines(record);
  enum class Part : std::uint8_t { Script, Images } part = Part::Script;
  for (std::string line; std::getline(lines, line);) {
    if (line == "--- script") {
      calls.emplace_back();
      part = Part::Script;
    } else if (line == "--- images") {
      part = Part::Images;
    } else if (line.starts_with("--- loaded ")) {
      calls.back().loaded = line.substr(11);
    } else if (part == Part::Images && !calls.empty()) {
      calls.back().images.push_back(line);
    }
  }
  return calls;
}

bool standInRuns() {
  if (hostProgram("python3").empty() || hostProgram("dbus-run-session").empty()) return false;
  return testing::runProcess(hostProgram("python3").string(), {{"-c", "import dbus, dbus.mainloop.glib, gi"}, {}, ""})
             .exitStatus == 0;
}

TEST(DesktopPlasmaTest, FourRunsInARowHavePlasmaLoadFourPictures) {
  if (!standInRuns() || hostProgram("dbus-send").empty())
    GTEST_SKIP() << "python3 with dbus and gi, dbus-run-session or dbus-send is not installed (tools/ensure-deps "
                    "installs them)";
  // A folder with a quote, a backslash, a hash, a per cent sign and a
  // dollar: the URI carries them all.
  DesktopMachine session("k d'e\\#%$ \xC3\xA9");
  session.linkTool("dbus-send");
  std::string lists;
  for (int run = 0; run < 4; ++run) {
    std::string name = "kleur" + std::to_string(run) + ".png";
    std::ofstream(session.machine().onC("windows/" + name), std::ios::binary)
        << testing::onePngOfColour(static_cast<std::uint8_t>(40 * run), 90, 200, 8 + run);
    std::ofstream(session.work() / ("list" + std::to_string(run)), std::ios::binary) << name << "\r\n";
  }
  std::string standIn =
      testing::shellQuoted(std::string(KAVELO_SOURCE_DIR) + "/tests/support/plasma_shell_stand_in.py");
  std::string list = testing::shellQuoted(session.machine().onC("backgrnd.lst").string());
  testing::ProcessResult result = session.runOnPrivateBus(
      "python3 " + standIn +
          " \"$W/record\" \"$W/ready\" &\n"
          "shell=$!\n"
          "i=0; while [ ! -e \"$W/ready\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
          "for n in 0 1 2 3; do\n"
          "  cp \"$W/list$n\" " +
          list +
          "\n"
          "  kavelo > /dev/null 2>> \"$W/errors\"; echo $? >> \"$W/status\"\n"
          "done\n"
          "kill $shell\n",
      {"XDG_CURRENT_DESKTOP=KDE"});
  ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
  ASSERT_TRUE(std::filesystem::exists(session.work() / "ready")) << "the stand-in did not start";
  EXPECT_EQ(session.read(session.work() / "status"), "0\n0\n0\n0\n");
  EXPECT_EQ(session.read(session.work() / "errors"), "");
  std::vector<Call> calls = callsIn(session.read(session.work() / "record"));
  ASSERT_EQ(calls.size(), 4U);
  std::string uri = fileUri(session.picture());
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    // Nothing first, so that plasmashell lets go of the file it cached.
    EXPECT_EQ(calls[run].images, (std::vector<std::string>{"", uri}));
    std::string picture = testing::onePngOfColour(static_cast<std::uint8_t>(40 * run), 90, 200, 8 + run);
    EXPECT_TRUE(calls[run].loaded.starts_with(std::to_string(picture.size()) + " ")) << calls[run].loaded;
  }
}

}  // namespace
}  // namespace kavelo
