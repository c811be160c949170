// SPDX-License-Identifier: MIT
// What KAVELO runs to tell each desktop of its new background, and what it
// says when that cannot be done, with the tools faked.

#include <gtest/gtest.h>

#include <sstream>

#include "desktop/desktop_background.h"
#include "desktop/fake_tool_runner.h"

namespace kavelo {
namespace {

using testing::FakeToolRunner;
using Calls = std::vector<std::vector<std::string>>;

// A machine folder whose name a shell would take apart.
const std::filesystem::path picture = "/home/an na/it's $HOME/c/windows/temp.jpg";
// The same path as a URI: each blank becomes %20, the quote %27 and the dollar %24, while the
// slashes stay. With the quote gone, it can stand between single quotes in a setting without
// escaping.
const std::string uri = "file:///home/an%20na/it%27s%20%24HOME/c/windows/temp.jpg";

// How the desktop was chosen decides what a missing tool does: one chosen automatically stays
// silent, one asked for by name gets a message that quotes the setting.
DesktopChoice automatic(Desktop desktop) { return DesktopChoice{desktop, DesktopRequest::Automatic, ""}; }
DesktopChoice named(Desktop desktop, std::string setting) {
  return DesktopChoice{desktop, DesktopRequest::ByName, std::move(setting)};
}

ToolResult answered(std::string output) { return ToolResult{ToolEnd::Exited, 0, std::move(output)}; }
ToolResult exited(int status) { return ToolResult{ToolEnd::Exited, status, {}}; }

// A run that must succeed: answers prepares results by tool name, and calls is the exact list of
// command lines in order. A tool without an answer, as in the KDE case, has to count as a success,
// since the loop expects no errors.
struct TellCase {
  const char* name;
  Desktop desktop;
  std::set<std::string> installed;
  std::vector<std::pair<std::string, ToolResult>> answers;
  Calls calls;
};

TEST(DesktopBackgroundTest, EachDesktopIsToldWithItsOwnToolAndThePathAsOneArgument) {
  const std::string gnomeKeys = "color-shading-type\npicture-options\npicture-uri\npicture-uri-dark\n";
  // The gsettings cases list the keys of the schema first and write only keys found there, so
  // GNOME takes three calls with picture-uri-dark in the list and two without it. Each value
  // carries its own single quotes; the MATE path still contains a raw quote and therefore needs a
  // backslash, which the literal spells as two.
  const std::vector<TellCase> cases = {
      {"GNOME: both keys, written even when they name the picture already",
       Desktop::Gnome,
       {"gsettings"},
       {{"gsettings", answered(gnomeKeys)}},
       {{"gsettings", "list-keys", "org.gnome.desktop.background"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", "'" + uri + "'"}}},
      {"GNOME before the dark style: the one key",
       Desktop::Gnome,
       {"gsettings"},
       {{"gsettings", answered("picture-options\npicture-uri\n")}},
       {{"gsettings", "list-keys", "org.gnome.desktop.background"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'"}}},
      {"Cinnamon",
       Desktop::Cinnamon,
       {"gsettings"},
       {{"gsettings", answered("picture-uri\n")}},
       {{"gsettings", "list-keys", "org.cinnamon.desktop.background"},
        {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", "'" + uri + "'"}}},
      {"MATE: a path, its quote escaped",
       Desktop::Mate,
       {"gsettings"},
       {{"gsettings", answered("picture-filename\npicture-options\n")}},
       {{"gsettings", "list-keys", "org.mate.background"},
        {"gsettings", "set", "org.mate.background", "picture-filename",
         "'/home/an na/it\\'s $HOME/c/windows/temp.jpg'"}}},
      {"KDE Plasma", Desktop::Kde, {"plasma-apply-wallpaperimage"}, {}, {{"plasma-apply-wallpaperimage", picture}}},
      {"LXQt", Desktop::Lxqt, {"pcmanfm-qt"}, {}, {{"pcmanfm-qt", "--set-wallpaper", picture}}},
      {"LXDE", Desktop::Lxde, {"pcmanfm"}, {}, {{"pcmanfm", "--set-wallpaper", picture}}},
      {"a plain X session: the first tool installed that leaves a root pixmap",
       Desktop::PlainX,
       {"feh", "hsetroot", "xprop"},
       {{"xprop", answered("_XROOTPMAP_ID(PIXMAP): pixmap id # 0x400001\n")}},
       {{"feh", "--bg-fill", picture}, {"xprop", "-root", "_XROOTPMAP_ID"}}},
      {"a plain X session without xprop: the exit status has to do",
       Desktop::PlainX,
       {"xwallpaper", "feh"},
       {},
       {{"xwallpaper", "--zoom", picture}}},
  };
  for (const TellCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools(c.installed);
    for (const auto& [tool, result] : c.answers) tools.answer(tool, result);
    std::ostringstream errors;
    showOnDesktop(picture, automatic(c.desktop), tools, errors);
    EXPECT_EQ(tools.calls, c.calls);
    EXPECT_EQ(errors.str(), "");
  }
}

// Root tools are tried in the order xwallpaper, feh, hsetroot. The first runs out of time, so no
// xprop query follows it; the other two end with status 0, yet xprop finds no pixmap after either,
// so both count as failed.
TEST(DesktopBackgroundTest, ARootToolWithoutAPixmapCountsAsFailedAndTheNextIsTried) {
  FakeToolRunner tools({"xwallpaper", "feh", "hsetroot", "xprop"});
  tools.answer("xprop", answered("_XROOTPMAP_ID:  not found.\n"));
  tools.answer("xwallpaper", ToolResult{ToolEnd::TimedOut, 0, {}});
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::PlainX), tools, errors);
  Calls expected = {{"xwallpaper", "--zoom", picture},
                    {"feh", "--bg-fill", picture},
                    {"xprop", "-root", "_XROOTPMAP_ID"},
                    {"hsetroot", "-fill", picture},
                    {"xprop", "-root", "_XROOTPMAP_ID"}};
  EXPECT_EQ(tools.calls, expected);
  // These lines, one for each tool in the order tried, appear only because the last tool failed
  // too. They have to be held back until then, as the second half shows.
  EXPECT_EQ(errors.str(),
            "kavelo: the desktop background was not set: xwallpaper did not finish within 5 seconds and was stopped\n"
            "kavelo: the desktop background was not set: feh ended with status 0 but left no background on the "
            "root window\n"
            "kavelo: the desktop background was not set: hsetroot ended with status 0 but left no background on "
            "the root window\n");

  // Once one works, the ones before it are not reported.
  FakeToolRunner second({"xwallpaper", "hsetroot", "xprop"});
  // Here xwallpaper exits with 1, feh is not installed and hsetroot leaves a pixmap. The xprop
  // query as the last call shows that the success was checked and that nothing ran after it.
  second.answer("xwallpaper", exited(1));
  second.answer("xprop", answered("_XROOTPMAP_ID(PIXMAP): pixmap id # 0x200000\n"));
  std::ostringstream quiet;
  showOnDesktop(picture, automatic(Desktop::PlainX), second, quiet);
  EXPECT_EQ(second.calls.back(), (std::vector<std::string>{"xprop", "-root", "_XROOTPMAP_ID"}));
  EXPECT_EQ(quiet.str(), "");
}

TEST(DesktopBackgroundTest, ToolsThatChangeNothingKeepNoOutputPipe) {
  // A tool that leaves a process behind (pcmanfm starts its desktop) would
  // otherwise hold KAVELO until the time limit.
  FakeToolRunner tools({"pcmanfm", "xwallpaper"});
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::Lxde), tools, errors);
  showOnDesktop(picture, automatic(Desktop::PlainX), tools, errors);
  EXPECT_EQ(tools.outputs, (std::vector<ToolOutput>{ToolOutput::Discarded, ToolOutput::Discarded}));
}

TEST(DesktopBackgroundTest, XfceGetsEveryLastImageOfEveryMonitorAndWorkspaceMadeWhereMissing) {
  FakeToolRunner tools({"xfconf-query"});
  // Monitors and workspaces are taken from the property paths, whatever the property: a
  // color-style line is enough to make monitor0 and workspace 2 known. Lines that name no monitor,
  // such as single-workspace-mode, add nothing.
  tools.answer("xfconf-query",
               answered("/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                        "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
                        "/backdrop/screen0/monitor0/workspace2/color-style\n"
                        "/backdrop/single-workspace-mode\n"
                        "/desktop-icons/style\n"),
               "-l");
  // The third argument ties an answer to the call that carries that word, so the two xfconf-query
  // questions get different replies. The count of 2 gives workspaces 0 and 1; workspace 2 comes
  // from the listing.
  tools.answer("xfconf-query", answered("2\n"), "xfwm4");
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::Xfce), tools, errors);
  // Without --create and a type, xfconf-query refuses to set a property that does not exist yet,
  // and in this listing only workspace 0 of monitorHDMI-1 has a last-image.
  auto set = [](const std::string& property) {
    return std::vector<std::string>{"xfconf-query", "-c",       "xfce4-desktop", "-p",          property,
                                    "--create",     "-t",       "string",        "-s",          picture.string()};
  };
  // Two monitors times three workspaces make six writes after the two queries. Each monitor gets
  // all three workspaces although it was listed with just one, and monitor0 comes first although
  // it was listed second.
  Calls expected = {{"xfconf-query", "-c", "xfce4-desktop", "-l"},
                    {"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count"},
                    set("/backdrop/screen0/monitor0/workspace0/last-image"),
                    set("/backdrop/screen0/monitor0/workspace1/last-image"),
                    set("/backdrop/screen0/monitor0/workspace2/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace1/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace2/last-image")};
  EXPECT_EQ(tools.calls, expected);
  EXPECT_EQ(errors.str(), "");

  // A channel xfdesktop has not written yet, and no xfwm4: the first one.
  FakeToolRunner fresh({"xfconf-query"});
  fresh.answer("xfconf-query", ToolResult{ToolEnd::Exited, 1, {}}, "xfwm4");
  showOnDesktop(picture, automatic(Desktop::Xfce), fresh, errors);
  // The three calls are the listing, the failed count and one write. A failed count is no error,
  // unlike a failed listing. The error stream is still the one from the first half, so the check
  // below covers both runs.
  EXPECT_EQ(fresh.calls.size(), 3U);
  EXPECT_EQ(fresh.calls.back(), set("/backdrop/screen0/monitor0/workspace0/last-image"));
  EXPECT_EQ(errors.str(), "");
}

struct FailureCase {
  const char* name;
  DesktopChoice choice;
  std::set<std::string> installed;
  // The key is a tool name or an argument of a call; the loop over the cases tells the two apart.
  std::vector<std::pair<std::string, ToolResult>> answers;
  std::size_t callCount;
  std::string errors;
};

// The number of calls shows how far each case gets: 1 when a tool or the opening query fails, 2
// when the listing works but writing picture-uri fails, which leaves picture-uri-dark alone, and 0
// when nothing may run. A missing tool is reported only if its desktop was asked for by name.
TEST(DesktopBackgroundTest, AFailureIsOneLineNamingTheToolAndItsEndAndStopsTheTelling) {
  const std::string prefix = "kavelo: the desktop background was not set: ";
  const std::vector<FailureCase> cases = {
      {"a tool's exit status",
       automatic(Desktop::Kde),
       {"plasma-apply-wallpaperimage"},
       {{"plasma-apply-wallpaperimage", exited(3)}},
       1,
       prefix + "plasma-apply-wallpaperimage ended with status 3\n"},
      {"a signal",
       automatic(Desktop::Lxqt),
       {"pcmanfm-qt"},
       {{"pcmanfm-qt", ToolResult{ToolEnd::Signalled, 11, {}}}},
       1,
       prefix + "pcmanfm-qt was ended by signal 11 (Segmentation fault)\n"},
      {"the time limit",
       automatic(Desktop::Gnome),
       {"gsettings"},
       {{"gsettings", ToolResult{ToolEnd::TimedOut, 0, {}}}},
       1,
       prefix + "gsettings did not finish within 5 seconds and was stopped\n"},
      {"a schema that is not installed: no key is written",
       automatic(Desktop::Cinnamon),
       {"gsettings"},
       {{"gsettings", exited(1)}},
       1,
       prefix + "gsettings ended with status 1\n"},
      {"the first key failing: the second is not tried",
       automatic(Desktop::Gnome),
       {"gsettings"},
       {{"gsettings", answered("picture-uri\npicture-uri-dark\n")}, {"picture-uri", exited(1)}},
       2,
       prefix + "gsettings ended with status 1\n"},
      {"a channel xfconf cannot list",
       automatic(Desktop::Xfce),
       {"xfconf-query"},
       {{"xfconf-query", exited(1)}},
       1,
       prefix + "xfconf-query ended with status 1\n"},
      {"a desktop found in the session without its tool: quiet",
       automatic(Desktop::Kde),
       {"gsettings"},
       {},
       0,
       ""},
      {"a desktop asked for by name without its tool",
       named(Desktop::Kde, "kde"),
       {},
       {},
       0,
       prefix + "KAVELO_DESKTOP=kde, but plasma-apply-wallpaperimage is not installed\n"},
      {"a plain X session asked for by name without a tool",
       named(Desktop::PlainX, "x11"),
       {"xprop"},
       {},
       0,
       prefix + "KAVELO_DESKTOP=x11, but xwallpaper, feh or hsetroot is not installed\n"},
      {"none", named(Desktop::None, "none"), {"gsettings", "xwallpaper"}, {}, 0, ""},
      {"a name KAVELO does not know",
       DesktopChoice{Desktop::None, DesktopRequest::Refused, "windows"},
       {"gsettings"},
       {},
       0,
       prefix +
           "KAVELO_DESKTOP=windows is none of auto, none, gnome, budgie, unity, pantheon, cinnamon, mate, kde, "
           "plasma, xfce, lxqt, lxde, sway, x11\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools(c.installed);
    for (const auto& [key, result] : c.answers) {
      // A key that is not an installed tool becomes an argument of the first installed one:
      // "picture-uri" makes gsettings fail on the call with that argument, after list-keys has
      // succeeded. Such a case needs at least one name in installed, since begin() of an empty set
      // must not be dereferenced.
      bool isTool = c.installed.count(key) > 0;
      tools.answer(isTool ? key : *c.installed.begin(), result, isTool ? "" : key);
    }
    std::ostringstream errors;
    showOnDesktop(picture, c.choice, tools, errors);
    EXPECT_EQ(tools.calls.size(), c.callCount);
    EXPECT_EQ(errors.str(), c.errors);
  }
}

// sway expands the path like a shell word, and double quotes protect blanks but not a dollar. A
// path with a dollar, a single quote or a line feed is refused before swaymsg runs; the message
// shows the character, or its number where it cannot be printed, so the line feed appears as byte
// 10.
TEST(DesktopBackgroundTest, SwayGetsThePathInQuotesAndOnlyAPathItsWordExpansionLeavesAlone) {
  struct SwayCase {
    const char* name;
    std::filesystem::path path;
    std::string errors;
  };
  const std::string refused = "kavelo: the desktop background was not set: swaymsg cannot be given a path with ";
  const std::vector<SwayCase> cases = {
      {"blanks and UTF-8", "/home/an na/\xC3\xA4/c/windows/temp.jpg", ""},
      {"a dollar", "/home/$x/temp.jpg", refused + "'$' in it\n"},
      {"a quote", "/home/it's/temp.jpg", refused + "''' in it\n"},
      {"a line feed", "/home/a\nb/temp.jpg", refused + "byte 10 in it\n"},
  };
  for (const SwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools({"swaymsg"});
    std::ostringstream errors;
    showOnDesktop(c.path, automatic(Desktop::Sway), tools, errors);
    EXPECT_EQ(errors.str(), c.errors);
    if (!c.errors.empty()) {
      EXPECT_TRUE(tools.calls.empty());
      continue;
    }
    // The double quotes are part of the argument itself, for sway to parse. The star selects every
    // output and must reach swaymsg as it is.
    Calls expected = {{"swaymsg", "output", "*", "bg", "\"" + c.path.string() + "\"", "fill"}};
    EXPECT_EQ(tools.calls, expected);
  }
}

}  // namespace
}  // namespace kavelo
