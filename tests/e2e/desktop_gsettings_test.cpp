// SPDX-License-Identifier: MIT
// A run of the built kavelo in a GNOME session and an Xfce session of the
// test's own, each on a private session bus with the desktop's real
// settings service behind it (dconf, xfconfd): what the settings hold
// afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "desktop/desktop_text.h"
#include "support/desktop_machine.h"

namespace kavelo {
namespace {

using testing::DesktopMachine;
using testing::hostProgram;

// Lets kavelo change real settings stores and compares what they hold before and after. A test
// first asks whether the host has the programs it needs and skips itself if not, then links the
// real tools into the session's PATH and runs one shell script on a private bus. That script seeds
// the settings, runs kavelo and dumps the result into files under $W, which the test reads back
// through session.work(). It also writes kavelo's exit status to a file, because the commands
// after kavelo decide the status of the script itself. So the script's status is asserted first,
// and kavelo's is read from the file.
bool installed(std::initializer_list<const char*> programs, std::string& missing) {
  for (const char* program : programs) {
    if (hostProgram(program).empty()) {
      // Set only when the answer is false, to the first program in the list that was not found;
      // the skip message names it.
      missing = program;
      return false;
    }
  }
  return true;
}

// Takes off all line ends at the end, not just one, and leaves those inside the text; an empty
// text stays empty.
std::string withoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Seeds one key beside the picture's and one in another part of the store, so that a change to a
// neighbour would show in the dumps.
TEST(DesktopGSettingsTest, GnomeKeysNameTheNewPictureAsAnEscapedUriAndNoOtherKeyChanges) {
  std::string missing;
  if (!installed({"dbus-run-session", "gsettings", "dconf", "gio"}, missing))
    GTEST_SKIP() << missing << " is not installed (tools/ensure-deps installs it)";
  // Blanks, a quote, a dollar, UTF-8 and a byte that is no UTF-8.
  DesktopMachine session("m \xC3\xA4\xE9$'x y");
  session.linkTool("gsettings");
  // set -e stops the script if seeding fails, so kavelo never runs on a half-made store. set +e
  // then lets the script go on after a failing kavelo, whose status still has to be written. The
  // first dump comes after the seeding, so it differs from the second only by what kavelo did.
  testing::ProcessResult result = session.runOnPrivateBus(
      "set -e\n"
      "dconf write /org/gnome/desktop/background/picture-options \"'zoom'\"\n"
      "dconf write /org/gnome/desktop/interface/clock-format \"'12h'\"\n"
      "dconf dump / > \"$W/before\"\n"
      "set +e\n"
      "kavelo > \"$W/report\" 2> \"$W/errors\"; echo $? > \"$W/status\"\n"
      "gsettings get org.gnome.desktop.background picture-uri > \"$W/uri\"\n"
      "gsettings get org.gnome.desktop.background picture-uri-dark > \"$W/uri-dark\"\n"
      "dconf dump / > \"$W/after\"\n",
      {"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "GSETTINGS_BACKEND=dconf"});
  ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
  EXPECT_EQ(session.read(session.work() / "status"), "0\n");
  EXPECT_EQ(session.read(session.work() / "errors"), "");

  std::string uri = withoutLineEnd(session.read(session.work() / "uri"));
  // Without two characters to strip, size() - 2 below would wrap around to a huge length.
  ASSERT_GE(uri.size(), 2U);
  uri = uri.substr(1, uri.size() - 2);  // gsettings shows the string in quotes
  // The temporary folder's own part is whatever TMPDIR makes it.
  EXPECT_TRUE(uri.starts_with("file:///")) << uri;
  // Traces the folder's name through the escaping: a blank becomes %20, the two UTF-8 bytes
  // %C3%A4, the lone byte %E9, the dollar %24 and the quote %27. The letters and the slashes stay
  // as they are.
  EXPECT_TRUE(uri.ends_with("/m%20%C3%A4%E9%24%27x%20y/c/windows/temp.jpg")) << uri;
  EXPECT_EQ(withoutLineEnd(session.read(session.work() / "uri-dark")), "'" + uri + "'");
  // GIO itself reads the URI back as the file the run made.
  testing::ProcessResult info =
      testing::runProcess(hostProgram("gio").string(), {{"info", "-a", "standard::size", uri}, {}, ""});
  // The size that GIO reports for the URI must be that of the picture on disk, which a URI escaped
  // wrongly would not lead to.
  EXPECT_NE(info.output.find("standard::size: " + std::to_string(std::filesystem::file_size(session.picture()))),
            std::string::npos)
      << info.output;

  std::string before = session.read(session.work() / "before");
  std::string options = "picture-options='zoom'\n";
  // Asserted because the replace below throws when the text is not found.
  ASSERT_NE(before.find(options), std::string::npos) << before;
  std::string expected = before;
  // Builds the expected dump from the one before by adding the two new keys right after
  // picture-options, where the dump lists them. Everything else, clock-format included, must come
  // back byte for byte.
  expected.replace(expected.find(options), options.size(),
                   options + "picture-uri='" + uri + "'\npicture-uri-dark='" + uri + "'\n");
  EXPECT_EQ(session.read(session.work() / "after"), expected);
}

// A GNOME session whose settings dconf keeps, with the schemas installed.
const std::vector<std::string> gnomeOnDconf = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=dconf",
                                               "XDG_DATA_DIRS=/usr/local/share:/usr/share"};

// Links dbus-send and gdbus one at a time, so that kavelo has to manage with either of them alone
// on its PATH.
TEST(DesktopGSettingsTest, OneDconfChangeWritesBothKeysAndAPictureModeOfNoneBecomesZoom) {
  std::string missing;
  if (!installed({"dbus-run-session", "gsettings", "dconf", "dbus-send", "gdbus"}, missing))
    GTEST_SKIP() << missing << " is not installed (tools/ensure-deps installs it)";
  for (const char* busTool : {"dbus-send", "gdbus"}) {
    SCOPED_TRACE(busTool);
    DesktopMachine session;
    session.linkTool("gsettings");
    session.linkTool(busTool);
    // Seeds the mode 'none', which must end as 'zoom', and a colour that must survive. The dump is
    // limited to the background folder, so its group is shown as [/].
    testing::ProcessResult result = session.runOnPrivateBus(
        "dconf write /org/gnome/desktop/background/picture-options \"'none'\"\n"
        "dconf write /org/gnome/desktop/background/primary-color \"'#102030'\"\n"
        "kavelo > \"$W/report\" 2> \"$W/errors\"; echo $? > \"$W/status\"\n"
        "dconf dump /org/gnome/desktop/background/ > \"$W/after\"\n",
        gnomeOnDconf);
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_EQ(session.read(session.work() / "status"), "0\n");
    EXPECT_EQ(session.read(session.work() / "errors"), "");
    // Only the picture and its mode changed; the colour the user chose stays.
    std::string after = session.read(session.work() / "after");
    // Takes the URI from kavelo's own fileUri, so this test checks where the URI is stored, while
    // the escaping is checked against fixed text in the test above.
    std::string uri = fileUri(session.picture());
    EXPECT_EQ(after, "[/]\npicture-options='zoom'\npicture-uri='" + uri + "'\npicture-uri-dark='" + uri +
                         "'\nprimary-color='#102030'\n");
  }
}

// Gives the unusable bus address to the kavelo command alone; the dumps around it keep the private
// bus.
TEST(DesktopGSettingsTest, ASessionBusThatCannotBeReachedGivesALineAndTheRunKeepsItsStatus) {
  std::string missing;
  if (!installed({"dbus-run-session", "gsettings", "dconf", "dbus-send"}, missing))
    GTEST_SKIP() << missing << " is not installed (tools/ensure-deps installs it)";
  // The tools on the PATH decide which message comes: with dbus-send present its exit status is
  // reported, and with gsettings alone the warning that gsettings printed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"gsettings", "dbus-send"}, "dbus-send ended with status 1: "},
      {{"gsettings"}, "gsettings warned: failed to commit changes to dconf: "},
  };
  for (const auto& [tools, said] : cases) {
    SCOPED_TRACE(said);
    DesktopMachine session;
    for (const std::string& tool : tools) session.linkTool(tool);
    testing::ProcessResult result = session.runOnPrivateBus(
        "dconf dump / > \"$W/before\"\n"
        "DBUS_SESSION_BUS_ADDRESS=unix:path=$W/no-bus kavelo > \"$W/report\" 2> \"$W/errors\"; "
        "echo $? > \"$W/status\"\n"
        "dconf dump / > \"$W/after\"\n",
        gnomeOnDconf);
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_EQ(session.read(session.work() / "status"), "0\n");
    std::string errors = session.read(session.work() / "errors");
    // Compares only the beginning, as the text after it is the tool's own wording.
    EXPECT_TRUE(errors.starts_with("kavelo: the desktop background was not set: " + said)) << errors;
    // One line end in all, so a tool that prints several lines must still come out as a single
    // line.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // A failed change must leave the store as it was, with no key half set.
    EXPECT_EQ(session.read(session.work() / "after"), session.read(session.work() / "before"));
  }
}

// Runs the demo recipe twice on stores that were not seeded, so a picture-uri in the second dump
// can only come from the run.
TEST(DesktopGSettingsTest, MakeDemoLeavesGnomesKeysAloneUnlessAskedFor) {
  std::string missing;
  if (!installed({"dbus-run-session", "gsettings", "dconf", "make"}, missing))
    GTEST_SKIP() << missing << " is not installed (tools/ensure-deps installs it)";
  struct DemoCase {
    const char* name;
    std::string arguments;
    // Whether the store may differ afterwards; both checks at the end of the loop are held against
    // it.
    bool changed;
    std::string says;
  };
  const std::vector<DemoCase> cases = {
      {"make demo", "", false, "make demo: your desktop background is left alone"},
      {"make demo DESKTOP=auto", "DESKTOP=auto", true, "make demo: the desktop (KAVELO_DESKTOP=auto) will show"},
  };
  for (const DemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopMachine session;
    session.linkTool("gsettings");
    // The demo's own build folder, with the built kavelo in it: `all` is
    // taken as made, so only the demo's recipe runs.
    std::filesystem::path build = session.work() / "build";
    // Both links go where the recipe looks for its programs below BUILD, so the demo runs the
    // binaries under test and the source tree gets no build output.
    std::filesystem::create_directories(build / "release");
    std::filesystem::create_symlink(KAVELO_BINARY, build / "release/kavelo");
    std::filesystem::create_symlink(KAVELO_COMMAND_BINARY, build / "release/kavelo-command");
    // The session's tools come first on the PATH, with the system folders behind them for make and
    // the commands of its recipe.
    testing::ProcessResult result = session.runOnPrivateBus(
        "dconf dump / > \"$W/before\"\n"
        "PATH=" + testing::shellQuoted(session.bin().string()) + ":/usr/bin:/bin make -s -C " +
            testing::shellQuoted(KAVELO_SOURCE_DIR) + " -o all demo BUILD=" + testing::shellQuoted(build.string()) +
            " " + c.arguments + " > \"$W/report\" 2> \"$W/errors\"; echo $? > \"$W/status\"\n"
        "dconf dump / > \"$W/after\"\n",
        {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=dconf", "MAKEFLAGS", "MAKELEVEL", "MFLAGS"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_EQ(session.read(session.work() / "status"), "0\n") << session.read(session.work() / "errors");
    EXPECT_NE(session.read(session.work() / "report").find(c.says), std::string::npos)
        << session.read(session.work() / "report");
    std::string after = session.read(session.work() / "after");
    // Compares two truths: the dumps must differ exactly when the case expects a change. The next
    // check then makes sure that the change is the picture's.
    EXPECT_EQ(after != session.read(session.work() / "before"), c.changed) << after;
    EXPECT_EQ(after.find("picture-uri=") != std::string::npos, c.changed) << after;
  }
}

// What `xfconf-query -lv` lists: each property with its value.
std::map<std::string, std::string> propertiesIn(const std::string& listing) {
  // Keyed by property name, so the comparison does not depend on the order in which the listing
  // gives them.
  std::map<std::string, std::string> properties;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first blank and then skips the padding, so "/a/b   x y" gives "/a/b" with "x
    // y": blanks inside a value are kept. A line without a blank is left out.
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::size_t value = line.find_first_not_of(' ', blank);
    // When nothing but blanks follows the name, the property is kept with an empty value.
    properties[line.substr(0, blank)] = value == std::string::npos ? "" : line.substr(value);
  }
  return properties;
}

TEST(DesktopGSettingsTest, XfceGetsEveryLastImageOfTheChannelIncludingTheMissingOne) {
  std::string missing;
  if (!installed({"dbus-run-session", "xfconf-query"}, missing))
    GTEST_SKIP() << missing << " is not installed (tools/ensure-deps installs it)";
  DesktopMachine session;
  session.linkTool("xfconf-query");
  // Two monitors; the second has no last-image for its second workspace.
  std::filesystem::path channels = session.config() / "xfce4/xfconf/xfce-perchannel-xml";
  // The channel file has to be there before the private bus starts, so that xfconfd finds it when
  // it first loads the channel.
  std::filesystem::create_directories(channels);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the session runs.
  std::ofstream(channels / "xfce4-desktop.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
         " <property name=\"backdrop\" type=\"empty\">\n"
         "  <property name=\"screen0\" type=\"empty\">\n"
         "   <property name=\"monitorHDMI-1\" type=\"empty\">\n"
         "    <property name=\"workspace0\" type=\"empty\">\n"
         "     <property name=\"last-image\" type=\"string\" value=\"/old/one.jpg\"/>\n"
         "     <property name=\"image-style\" type=\"int\" value=\"5\"/>\n"
         "    </property>\n"
         "   </property>\n"
         "   <property name=\"monitor0\" type=\"empty\">\n"
         "    <property name=\"workspace0\" type=\"empty\">\n"
         "     <property name=\"last-image\" type=\"string\" value=\"/old/two.jpg\"/>\n"
         "    </property>\n"
         "    <property name=\"workspace1\" type=\"empty\">\n"
         "     <property name=\"image-style\" type=\"int\" value=\"3\"/>\n"
         "    </property>\n"
         "   </property>\n"
         "  </property>\n"
         " </property>\n"
         "</channel>\n";
  testing::ProcessResult result = session.runOnPrivateBus(
      "kavelo > \"$W/report\" 2> \"$W/errors\"; echo $? > \"$W/status\"\n"
      "xfconf-query -c xfce4-desktop -lv > \"$W/after\"\n",
      {"XDG_CURRENT_DESKTOP=XFCE"});
  ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
  EXPECT_EQ(session.read(session.work() / "status"), "0\n");
  EXPECT_EQ(session.read(session.work() / "errors"), "");
  std::string picture = session.picture().string();
  // workspace1 stands only below monitor0 in the file, yet monitorHDMI-1 must get a last-image for
  // it as well. The two image-style values stay at 5 and 3, and no new image-style may appear.
  std::map<std::string, std::string> expected = {
      {"/backdrop/screen0/monitor0/workspace0/last-image", picture},
      {"/backdrop/screen0/monitor0/workspace1/image-style", "3"},
      {"/backdrop/screen0/monitor0/workspace1/last-image", picture},
      {"/backdrop/screen0/monitorHDMI-1/workspace0/image-style", "5"},
      {"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", picture},
      {"/backdrop/screen0/monitorHDMI-1/workspace1/last-image", picture},
  };
  // Compares the whole map, so a property too many fails the test just as a missing one does.
  EXPECT_EQ(propertiesIn(session.read(session.work() / "after")), expected);
}

}  // namespace
}  // namespace kavelo
