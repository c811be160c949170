// SPDX-License-Identifier: MIT
// What KAVELO runs to tell each desktop of its new background, what it
// reads back, and what it says when that cannot be done, with the tools
// faked.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "desktop/dconf_change.h"
#include "desktop/desktop_background.h"
#include "desktop/desktop_tellers.h"
#include "desktop/desktop_text.h"
#include "desktop/fake_tool_runner.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using testing::FakeToolRunner;
using Calls = std::vector<std::vector<std::string>>;

// A small real JPEG's first bytes, in a machine folder whose name a shell
// would take apart.
class PictureFolder {
 public:
  // All members are initialised before this body runs, so picture is already set here. The length
  // 13 is given because the bytes contain zeros: without it the string would end at the first one,
  // after four bytes, and the header would be cut short.
  PictureFolder() {
    std::filesystem::create_directories(picture.parent_path());
    std::ofstream(picture, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01", 13);
  }
  std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }
  // Opening the stream truncates, so writing the same name again replaces the earlier text. The
  // dconf test relies on this to give each row its own schema.
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(file(name).parent_path());
    std::ofstream(file(name), std::ios::binary) << text;
  }

 private:
  // Must stay declared before picture and uri: members are initialised in declaration order,
  // picture is built from this folder's path, and uri from picture.
  testing::TemporaryFolder folder_;

 public:
  // The blank, the single quote and the dollar sign would each be altered by a shell, so a call
  // list that holds this path unchanged shows that it travelled as one plain argument.
  const std::filesystem::path picture = folder_.path() / "an na/it's $HOME/c/windows/temp.jpg";
  // The tests write this between bare single quotes when they spell gsettings values, which holds
  // only while the URI itself contains no single quote. The MATE row uses the raw path, which has
  // one, and therefore needs gvariantString instead.
  const std::string uri = fileUri(picture);
};

// Without a setting, a missing tool can be passed over quietly, as the KDE row of the failure test
// expects. A desktop asked for by name gets a line instead.
DesktopChoice automatic(Desktop desktop) { return DesktopChoice{desktop, DesktopRequest::Automatic, "", ""}; }
// The setting is what the messages quote, as in KAVELO_DESKTOP=kde.
DesktopChoice named(Desktop desktop, std::string setting) {
  return DesktopChoice{desktop, DesktopRequest::ByName, setting, setting};
}

// Status 0 together with output. A tool that merely succeeds, but whose output is then read for a
// value, needs this and not exited(0).
ToolResult answered(std::string output) { return ToolResult{ToolEnd::Exited, 0, std::move(output)}; }
ToolResult exited(int status) { return ToolResult{ToolEnd::Exited, status, {}}; }

// The returned function owns the map, moved into the lambda, so it stays usable after this call
// returns. A name that is not in the map gives nullopt, which differs from a variable set to the
// empty string, and the variables of the machine running the tests are not consulted.
DesktopEnvironment environmentOf(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// One line per key: schema, key, then the value in quotes, the shape gsettings list-recursively
// prints. Both URI keys carry the same picture, so the read-back succeeds. The default mode, zoom,
// calls for no further write; "none" does.
std::string gnomeListing(const std::string& uri, const std::string& options = "zoom") {
  return "org.gnome.desktop.background color-shading-type 'solid'\n"
         "org.gnome.desktop.background picture-options '" + options + "'\n"
         "org.gnome.desktop.background picture-uri '" + uri + "'\n"
         "org.gnome.desktop.background picture-uri-dark '" + uri + "'\n";
}

std::vector<std::string> listRecursively(const std::string& schema) { return {"gsettings", "list-recursively", schema}; }

// One desktop with its tools. The calls are compared whole and in order, so an additional query or
// a swapped write fails the row.
struct TellCase {
  const char* name;
  Desktop desktop;
  // A set has no order of preference: which of several installed tools is tried first is decided
  // by the code under test, not by how a row lists them.
  std::set<std::string> installed;
  std::vector<std::pair<std::string, ToolResult>> answers;  // a tool, or an argument of gsettings
  Calls calls;
};

// Runs showOnDesktop once per row with a fresh fake. The KDE, LXDE and swww rows prepare no answer
// at all and still expect success, so a tool without an answer has to count as ended well.
TEST(DesktopBackgroundTest, EachDesktopIsToldWithItsOwnToolAndThePathAsOneArgument) {
  PictureFolder folder;
  const std::filesystem::path& picture = folder.picture;
  const std::string& uri = folder.uri;
  // The keys as list-keys prints them, one per line. Of these four the two URI keys are expected
  // to be written; picture-options is left alone because the listing reads back as zoom.
  const std::string gnomeKeys = "color-shading-type\npicture-options\npicture-uri\npicture-uri-dark\n";
  // The path contains a single quote, so GVariant text puts it in double quotes. The read-back has
  // to accept this form as well as the single-quoted one of the other rows.
  const std::string mateListing = "org.mate.background picture-filename \"" + picture.string() + "\"\n";
  // In the gsettings rows the order is the point: list-keys tells which keys exist, then come the
  // writes, then one list-recursively reads them back. In the plain X rows xprop follows the root
  // tool if it is installed, and feh is preferred to hsetroot, xwallpaper to feh.
  const std::vector<TellCase> cases = {
      {"GNOME without dconf's bus: both keys by gsettings, written even when they name the picture already",
       Desktop::Gnome,
       {"gsettings"},
       {{"list-keys", answered(gnomeKeys)}, {"list-recursively", answered(gnomeListing(uri))}},
       {{"gsettings", "list-keys", "org.gnome.desktop.background"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", "'" + uri + "'"},
        listRecursively("org.gnome.desktop.background")}},
      {"GNOME before the dark style: the one key",
       Desktop::Gnome,
       {"gsettings"},
       {{"list-keys", answered("picture-options\npicture-uri\n")},
        {"list-recursively", answered("org.gnome.desktop.background picture-uri '" + uri + "'\n")}},
       {{"gsettings", "list-keys", "org.gnome.desktop.background"},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'"},
        listRecursively("org.gnome.desktop.background")}},
      {"Cinnamon",
       Desktop::Cinnamon,
       {"gsettings"},
       {{"list-keys", answered("picture-uri\n")},
        {"list-recursively", answered("org.cinnamon.desktop.background picture-uri '" + uri + "'\n")}},
       {{"gsettings", "list-keys", "org.cinnamon.desktop.background"},
        {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", "'" + uri + "'"},
        listRecursively("org.cinnamon.desktop.background")}},
      {"MATE: a path, its quote escaped, read back in the double quotes gsettings prints it in",
       Desktop::Mate,
       {"gsettings"},
       {{"list-keys", answered("picture-filename\npicture-options\n")}, {"list-recursively", answered(mateListing)}},
       {{"gsettings", "list-keys", "org.mate.background"},
        {"gsettings", "set", "org.mate.background", "picture-filename", gvariantString(picture.string())},
        listRecursively("org.mate.background")}},
      {"KDE Plasma without a bus tool", Desktop::Kde, {"plasma-apply-wallpaperimage"}, {}, {{"plasma-apply-wallpaperimage", picture}}},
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
      {"a Wayland compositor with swww", Desktop::Compositor, {"swww"}, {}, {{"swww", "img", picture}}},
  };
  for (const TellCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools(c.installed);
    for (const auto& [key, result] : c.answers) {
      // A key naming an installed tool answers that tool whatever its arguments. Otherwise the key
      // is an argument of gsettings: "xprop" becomes an answer of xprop, while "list-keys" answers
      // just the gsettings calls that carry that argument.
      bool isTool = c.installed.count(key) > 0;
      tools.answer(isTool ? key : "gsettings", result, isTool ? "" : key);
    }
    std::ostringstream errors;
    DesktopOutcome outcome = showOnDesktop(picture, automatic(c.desktop), tools, errors);
    EXPECT_EQ(tools.calls, c.calls);
    EXPECT_EQ(errors.str(), "");
    // Shown is expected even where nothing can be read back, as with pcmanfm or swww: there the
    // exit status decides.
    EXPECT_EQ(outcome.told, DesktopTold::Shown);
  }
}

// dconf's writer answers a change with its tag.
ToolResult dconfTag() { return answered("method return time=1 sender=:1.1 -> destination=:1.0\n   string \":1.1:user:3\"\n"); }

// Decimal bytes separated by commas, as dbus-send takes an array:byte: argument; "ab" becomes
// "97,98". The cast keeps bytes from 0x80 up positive where char is signed. Testing for an empty
// list is enough to place the commas, since every byte adds at least one digit.
std::string byteList(const std::string& bytes) {
  std::string list;
  for (char c : bytes) list += (list.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
  return list;
}

// The single Change call that carries all the given keys. The payload comes from dconfChange
// itself, so this pins how the call is made; the bytes are pinned by
// ADconfChangeIsTheBytesGLibMakesOfIt.
std::vector<std::string> dconfCall(const DconfStringKeys& keys) {
  return {"dbus-send", "--session", "--print-reply", "--dest=ca.desrt.dconf", "/ca/desrt/dconf/Writer/user",
          "ca.desrt.dconf.Writer.Change", "array:byte:" + byteList(dconfChange(keys))};
}

// With dbus-send installed and the schema file found, no list-keys call is made: the file under
// XDG_DATA_DIRS tells which keys exist. One dconf change then writes them together and gsettings
// merely reads them back.
TEST(DesktopBackgroundTest, GnomeKeysGoToDconfInOneChangeWhoseKeysTheSchemaFileNames) {
  PictureFolder folder;
  const std::string& uri = folder.uri;
  // dconf addresses a key by its path, so the schema's dotted name appears here with slashes,
  // ending in one so that a key name can be appended.
  const std::string key = "/org/gnome/desktop/background/";
  // Each row rewrites the same schema file, and its last version stays in place for the
  // GSETTINGS_BACKEND check after the loop.
  auto schemaWith = [&](const std::string& keys) {
    folder.write("share/glib-2.0/schemas/org.gnome.desktop.background.gschema.xml",
                 "<schemalist><schema id=\"org.gnome.desktop.background\">" + keys + "</schema></schemalist>\n");
  };
  DesktopEnvironment session = environmentOf({{"XDG_DATA_DIRS", folder.file("share").string()}});
  struct DconfCase {
    const char* name;
    std::string keys;
    std::string listing;
    Calls calls;
  };
  // The picture mode is known only from the read-back, so the change from none to zoom comes after
  // list-recursively, as a second call. For zoom and centered, and where the listing has no
  // picture-options line, that call must not appear.
  const std::vector<DconfCase> cases = {
      {"both keys at once",
       "<key name=\"picture-uri\"/><key name=\"picture-uri-dark\"/>",
       gnomeListing(uri),
       {dconfCall({{key + "picture-uri", uri}, {key + "picture-uri-dark", uri}}),
        listRecursively("org.gnome.desktop.background")}},
      {"a schema without the dark style",
       "<key name=\"picture-uri\"/>",
       "org.gnome.desktop.background picture-uri '" + uri + "'\n",
       {dconfCall({{key + "picture-uri", uri}}), listRecursively("org.gnome.desktop.background")}},
      {"a picture mode of none becomes zoom; the others stay",
       "<key name=\"picture-uri\"/><key name=\"picture-uri-dark\"/>",
       gnomeListing(uri, "none"),
       {dconfCall({{key + "picture-uri", uri}, {key + "picture-uri-dark", uri}}),
        listRecursively("org.gnome.desktop.background"), dconfCall({{key + "picture-options", "zoom"}})}},
      {"centered is the user's choice",
       "<key name=\"picture-uri\"/><key name=\"picture-uri-dark\"/>",
       gnomeListing(uri, "centered"),
       {dconfCall({{key + "picture-uri", uri}, {key + "picture-uri-dark", uri}}),
        listRecursively("org.gnome.desktop.background")}},
  };
  for (const DconfCase& c : cases) {
    SCOPED_TRACE(c.name);
    schemaWith(c.keys);
    FakeToolRunner tools({"gsettings", "dbus-send"});
    // This one answer serves every dbus-send call, including the second change in the row whose
    // picture mode is none.
    tools.answer("dbus-send", dconfTag());
    tools.answer("gsettings", answered(c.listing), "list-recursively");
    std::ostringstream errors;
    DesktopOutcome outcome = showOnDesktop(folder.picture, automatic(Desktop::Gnome), tools, errors, session);
    EXPECT_EQ(tools.calls, c.calls);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(outcome.told, DesktopTold::Shown);
  }

  // Where GSettings keeps its keys elsewhere, gsettings writes them.
  FakeToolRunner tools({"gsettings", "dbus-send"});
  // The schema file and dbus-send are both still available here, so GSETTINGS_BACKEND is what
  // turns the writing over to gsettings. That route starts with list-keys, which is why looking at
  // the first call is enough.
  tools.answer("gsettings", answered("picture-uri\n"), "list-keys");
  tools.answer("gsettings", answered(gnomeListing(uri)), "list-recursively");
  std::ostringstream errors;
  showOnDesktop(folder.picture, automatic(Desktop::Gnome), tools, errors,
                environmentOf({{"XDG_DATA_DIRS", folder.file("share").string()}, {"GSETTINGS_BACKEND", "keyfile"}}));
  EXPECT_EQ(tools.calls.front(), (std::vector<std::string>{"gsettings", "list-keys", "org.gnome.desktop.background"}));
}

TEST(DesktopBackgroundTest, ADconfChangeIsTheBytesGLibMakesOfIt) {
  // As GLib serialises {'/a/picture-uri': <'file:///x'>, '/a/k': <'zoom'>}
  // of type a{smv}: padding, the maybe's marker, one-byte offsets.
  const std::string expected(
      "/a/picture-uri\0\0file:///x\0\0s\0\x0f\0\0/a/k\0\0\0\0zoom\0\0s\0\x05\x1e\x31", 51);
  EXPECT_EQ(dconfChange({{"/a/picture-uri", "file:///x"}, {"/a/k", "zoom"}}), expected);
  // Past 255 bytes the offsets take two.
  std::string longer = dconfChange({{"/a/k", std::string(300, 'z')}});
  // The key with its zero takes 5 bytes, padded to 8. The 300 letters and their zero reach 309,
  // the separator and "s" 311, the marker 312. Two bytes for the entry's offset make 314, and two
  // for the array's make 316.
  EXPECT_EQ(longer.size(), 316U);
  // Both offsets are little-endian: 5 is the end of the key, and 0x013a is 314, the end of the
  // entry. An entry of 314 bytes cannot be addressed with one byte, so each offset widens to two.
  EXPECT_EQ(longer.substr(longer.size() - 6), std::string("s\0\x05\0\x3a\x01", 6));
}

// Follows the ways to reach Plasma in turn: dbus-send, gdbus in its place,
// plasma-apply-wallpaperimage when scripting fails, and finally a read-back that does not match
// with no other tool left.
TEST(DesktopBackgroundTest, PlasmaGetsEveryDesktopSetToNothingAndThenThePicture) {
  PictureFolder folder;
  FakeToolRunner tools({"dbus-send", "plasma-apply-wallpaperimage"});
  // The script's answer has one image per line, here for two desktops, and both must be the new
  // picture. One call is enough, because the same script sets the image and reports it.
  tools.answer("dbus-send", answered("method return\n   string \"" + folder.uri + "\n" + folder.uri + "\n\"\n"));
  std::ostringstream errors;
  EXPECT_EQ(showOnDesktop(folder.picture, automatic(Desktop::Kde), tools, errors).told, DesktopTold::Shown);
  Calls expected = {{"dbus-send", "--session", "--print-reply", "--dest=org.kde.plasmashell", "/PlasmaShell",
                     "org.kde.PlasmaShell.evaluateScript", "string:" + plasmaScript(folder.uri)}};
  EXPECT_EQ(tools.calls, expected);
  EXPECT_EQ(errors.str(), "");
  const std::string script = plasmaScript(folder.uri);
  // The empty image has to be written before the picture. The other way round, the script would
  // leave the desktop without one.
  EXPECT_LT(script.find("writeConfig(\"Image\", \"\")"), script.find("writeConfig(\"Image\", \"" + folder.uri));

  // gdbus, where dbus-send is not installed: the script as GVariant text,
  // the answer printed as a tuple of it.
  FakeToolRunner glib({"gdbus"});
  // The backslash and n are two characters here, not a line feed: gdbus prints the answer as
  // GVariant text, so the line end arrives escaped and has to be decoded before the URIs are
  // compared.
  glib.answer("gdbus", answered("('" + folder.uri + "\\n',)\n"));
  std::ostringstream fine;
  EXPECT_EQ(showOnDesktop(folder.picture, automatic(Desktop::Kde), glib, fine).told, DesktopTold::Shown);
  EXPECT_EQ(glib.calls, (Calls{{"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
                                "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
                                gvariantString(plasmaScript(folder.uri))}}));
  EXPECT_EQ(fine.str(), "");

  // Scripting off: plasma-apply-wallpaperimage.
  FakeToolRunner off({"dbus-send", "plasma-apply-wallpaperimage"});
  // The failed script is not reported, because the next tool succeeds; the error stream must stay
  // empty.
  off.answer("dbus-send", ToolResult{ToolEnd::Exited, 1, {}, "Error org.freedesktop.DBus.Error.Failed: scripting is off\n"});
  std::ostringstream quiet;
  EXPECT_EQ(showOnDesktop(folder.picture, automatic(Desktop::Kde), off, quiet).told, DesktopTold::Shown);
  EXPECT_EQ(off.calls.back(), (std::vector<std::string>{"plasma-apply-wallpaperimage", folder.picture.string()}));
  EXPECT_EQ(quiet.str(), "");

  // A desktop that does not read back as the picture.
  FakeToolRunner stale({"dbus-send"});
  // With dbus-send the only tool installed there is nothing to fall back on, so the mismatch
  // itself becomes the message and the outcome is Failed.
  stale.answer("dbus-send", answered("method return\n   string \"file:///old.jpg\n\"\n"));
  std::ostringstream said;
  EXPECT_EQ(showOnDesktop(folder.picture, automatic(Desktop::Kde), stale, said).told, DesktopTold::Failed);
  EXPECT_EQ(said.str(), "kavelo: the desktop background was not set: plasmashell reads the desktop's image back as "
                        "file:///old.jpg, not the new picture\n");
}

TEST(DesktopBackgroundTest, LxqtGetsThePathSpelledOtherwiseThanLastTime) {
  const std::filesystem::path picture = "/m/c/windows/temp.jpg";
  // The spelling alternates: no earlier value or the plain path gives the one with "/./", and that
  // one gives the plain path again. Both name the same file, yet two settings in a row differ as
  // text.
  EXPECT_EQ(lxqtSpelling(picture, ""), "/m/c/windows/./temp.jpg");
  EXPECT_EQ(lxqtSpelling(picture, "/m/c/windows/temp.jpg"), "/m/c/windows/./temp.jpg");
  EXPECT_EQ(lxqtSpelling(picture, "/m/c/windows/./temp.jpg"), picture);

  PictureFolder folder;
  // The last setting is stored with "/./", so the plain path is expected in the call. This shows
  // that the previous value is read from settings.conf below XDG_CONFIG_HOME.
  folder.write("config/pcmanfm-qt/lxqt/settings.conf",
               "[Desktop]\nWallpaper=" + folder.picture.parent_path().string() + "/./temp.jpg\nWallpaperMode=zoom\n");
  // Neither dbus-send nor gdbus is installed, so no question about the bus comes first and the
  // setting is the one call.
  FakeToolRunner tools({"pcmanfm-qt"});
  std::ostringstream errors;
  showOnDesktop(folder.picture, automatic(Desktop::Lxqt), tools, errors,
                environmentOf({{"XDG_CONFIG_HOME", folder.file("config").string()}}));
  EXPECT_EQ(tools.calls, (Calls{{"pcmanfm-qt", "--set-wallpaper", folder.picture.string()}}));

  // Where the bus can be asked, a pcmanfm-qt drawing the desktop must be
  // on it: another would end well having shown nothing.
  const std::vector<std::string> asked = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.pcmanfm.PCManFM"};
  struct BusCase {
    const char* name;
    ToolResult answer;
    std::size_t calls;
    std::string said;
  };
  const std::string prefix = "kavelo: the desktop background was not set: ";
  // Two calls mean the question and then the setting; one means that the question ended the
  // attempt. A false answer and a dbus-send that fails are told apart in the message, but neither
  // lets pcmanfm-qt run.
  const std::vector<BusCase> cases = {
      {"running", answered("method return\n   boolean true\n"), 2, ""},
      {"not running", answered("method return\n   boolean false\n"), 1,
       prefix + "no pcmanfm-qt draws the desktop on this session's bus\n"},
      {"no bus", ToolResult{ToolEnd::Exited, 1, {}, "Failed to open connection to \"session\" message bus\n"}, 1,
       prefix + "dbus-send ended with status 1: Failed to open connection to \"session\" message bus\n"},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner bus({"pcmanfm-qt", "dbus-send"});
    bus.answer("dbus-send", c.answer);
    std::ostringstream said;
    showOnDesktop(folder.picture, automatic(Desktop::Lxqt), bus, said,
                  environmentOf({{"XDG_CONFIG_HOME", folder.file("config").string()}}));
    // An assertion that ends the test, since front() below must not be called on an empty list.
    ASSERT_EQ(bus.calls.size(), c.calls);
    EXPECT_EQ(bus.calls.front(), asked);
    EXPECT_EQ(said.str(), c.said);
  }
}

TEST(DesktopBackgroundTest, ANonPictureReachesNoToolAndTheLineSaysSo) {
  PictureFolder folder;
  // Replaces the JPEG bytes and keeps the name temp.jpg, so it is the content that gets the file
  // refused and not its extension.
  std::ofstream(folder.picture, std::ios::binary) << "<html>not a picture</html>";
  // One desktop for each way of telling: settings keys, a root window tool, and a file manager.
  // The check has to come before the first call in all three.
  for (Desktop desktop : {Desktop::Gnome, Desktop::PlainX, Desktop::Lxqt}) {
    FakeToolRunner tools({"gsettings", "xwallpaper", "feh", "hsetroot", "xprop", "pcmanfm-qt"});
    std::ostringstream errors;
    EXPECT_EQ(showOnDesktop(folder.picture, automatic(desktop), tools, errors).told, DesktopTold::Failed);
    EXPECT_TRUE(tools.calls.empty());
    EXPECT_EQ(errors.str(), "kavelo: the desktop background was not set: temp.jpg is not a picture (JPEG, PNG, GIF, "
                            "BMP, WebP), so no desktop tool was given it\n");
  }
}

TEST(DesktopBackgroundTest, ARootToolWithoutAPixmapCountsAsFailedAndTheNextIsTried) {
  PictureFolder folder;
  const std::filesystem::path& picture = folder.picture;
  FakeToolRunner tools({"xwallpaper", "feh", "hsetroot", "xprop"});
  // The root window has no pixmap property, so a status of 0 from feh or hsetroot does not count
  // as success.
  tools.answer("xprop", answered("_XROOTPMAP_ID:  not found.\n"));
  // A tool that timed out has already failed, so no xprop call follows it. That makes five calls
  // for three tools: one for xwallpaper and two each for feh and hsetroot.
  tools.answer("xwallpaper", ToolResult{ToolEnd::TimedOut, 0, {}});
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::PlainX), tools, errors);
  Calls expected = {{"xwallpaper", "--zoom", picture},
                    {"feh", "--bg-fill", picture},
                    {"xprop", "-root", "_XROOTPMAP_ID"},
                    {"hsetroot", "-fill", picture},
                    {"xprop", "-root", "_XROOTPMAP_ID"}};
  EXPECT_EQ(tools.calls, expected);
  EXPECT_EQ(errors.str(),
            "kavelo: the desktop background was not set: xwallpaper did not finish within 5 seconds and was stopped\n"
            "kavelo: the desktop background was not set: feh ended with status 0 but left no background on the "
            "root window\n"
            "kavelo: the desktop background was not set: hsetroot ended with status 0 but left no background on "
            "the root window\n");

  // Once one works, the ones before it are not reported.
  FakeToolRunner second({"xwallpaper", "hsetroot", "xprop"});
  // The failure of xwallpaper is held back until it is known whether a later tool works. hsetroot
  // does, so nothing is written.
  second.answer("xwallpaper", exited(1));
  second.answer("xprop", answered("_XROOTPMAP_ID(PIXMAP): pixmap id # 0x200000\n"));
  std::ostringstream quiet;
  showOnDesktop(picture, automatic(Desktop::PlainX), second, quiet);
  EXPECT_EQ(second.calls.back(), (std::vector<std::string>{"xprop", "-root", "_XROOTPMAP_ID"}));
  EXPECT_EQ(quiet.str(), "");
}

TEST(DesktopBackgroundTest, ToolsThatChangeNothingKeepNoOutputPipe) {
  PictureFolder folder;
  const std::filesystem::path& picture = folder.picture;
  // A tool that leaves a process behind (pcmanfm starts its desktop) would
  // otherwise hold KAVELO until the time limit.
  FakeToolRunner tools({"pcmanfm", "xwallpaper"});
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::Lxde), tools, errors);
  showOnDesktop(picture, automatic(Desktop::PlainX), tools, errors);
  // One entry per call, so this also shows that each desktop took exactly one. xprop is left out
  // of the installed tools because its output has to be read and could not be discarded.
  EXPECT_EQ(tools.outputs, (std::vector<ToolOutput>{ToolOutput::Discarded, ToolOutput::Discarded}));
}

TEST(DesktopBackgroundTest, XfceGetsEveryLastImageOfEveryMonitorAndWorkspaceMadeWhereMissing) {
  PictureFolder folder;
  const std::filesystem::path& picture = folder.picture;
  FakeToolRunner tools({"xfconf-query"});
  // The listing names two monitors, and workspaces 0 and 2. The last two properties belong to no
  // monitor's workspace and must not lead to a write.
  tools.answer("xfconf-query",
               answered("/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                        "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
                        "/backdrop/screen0/monitor0/workspace2/color-style\n"
                        "/backdrop/single-workspace-mode\n"
                        "/desktop-icons/style\n"),
               "-l");
  // Two workspaces according to xfwm4 means 0 and 1, and the channel adds 2. Their union applies
  // to both monitors, which gives the six last-image writes expected below, most of them for
  // properties the listing did not have.
  tools.answer("xfconf-query", answered("2\n"), "xfwm4");
  std::string listing;
  for (const char* monitor : {"monitor0", "monitorHDMI-1"})
    for (const char* workspace : {"workspace0", "workspace1", "workspace2"})
      listing += std::string("/backdrop/screen0/") + monitor + "/" + workspace + "/last-image   " + picture.string() + "\n";
  // A picture style of 0 shows no picture: it becomes 5, zoomed.
  listing += "/backdrop/screen0/monitor0/workspace1/image-style   0\n/backdrop/screen0/monitor0/workspace2/image-style   3\n";
  // The read-back must show the new picture for all six properties. The same listing carries the
  // styles: workspace1 has 0 and is corrected, workspace2 has 3 and is left as it is.
  tools.answer("xfconf-query", answered(listing), "-lv");
  std::ostringstream errors;
  showOnDesktop(picture, automatic(Desktop::Xfce), tools, errors);
  // The type and --create go with every write, because xfconf-query needs them to make a property
  // that does not exist yet.
  auto set = [&picture](const std::string& property) {
    return std::vector<std::string>{"xfconf-query", "-c",       "xfce4-desktop", "-p",          property,
                                    "--create",     "-t",       "string",        "-s",          picture.string()};
  };
  // The writes are sorted by monitor and workspace, although the listing names monitorHDMI-1
  // first. The single -lv follows all of them, and the style is corrected last.
  Calls expected = {{"xfconf-query", "-c", "xfce4-desktop", "-l"},
                    {"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count"},
                    set("/backdrop/screen0/monitor0/workspace0/last-image"),
                    set("/backdrop/screen0/monitor0/workspace1/last-image"),
                    set("/backdrop/screen0/monitor0/workspace2/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace1/last-image"),
                    set("/backdrop/screen0/monitorHDMI-1/workspace2/last-image"),
                    {"xfconf-query", "-c", "xfce4-desktop", "-lv"},
                    {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace1/image-style",
                     "-s", "5"}};
  EXPECT_EQ(tools.calls, expected);
  EXPECT_EQ(errors.str(), "");

  // A channel xfdesktop has not written yet, and no xfwm4: the first one.
  FakeToolRunner fresh({"xfconf-query"});
  // No workspace count can be had, and no answer is prepared for -l, so monitor0 and workspace0
  // are assumed.
  fresh.answer("xfconf-query", ToolResult{ToolEnd::Exited, 1, {}}, "xfwm4");
  fresh.answer("xfconf-query", answered("/backdrop/screen0/monitor0/workspace0/last-image /old.jpg\n"), "-lv");
  showOnDesktop(picture, automatic(Desktop::Xfce), fresh, errors);
  // The listing, the workspace count, one write and the read-back.
  EXPECT_EQ(fresh.calls.size(), 4U);
  EXPECT_EQ(fresh.calls[2], set("/backdrop/screen0/monitor0/workspace0/last-image"));
  // Read back as the old picture: the setting did not take.
  EXPECT_EQ(errors.str(), "kavelo: the desktop background was not set: xfconf-query reads "
                          "/backdrop/screen0/monitor0/workspace0/last-image back as /old.jpg, not the new picture\n");
}

// Here the number of calls is compared, not their content; together with the exact text it shows
// where the telling stopped. The text is the whole of the error stream, so a second line fails the
// row.
struct FailureCase {
  const char* name;
  DesktopChoice choice;
  std::set<std::string> installed;
  std::vector<std::pair<std::string, ToolResult>> answers;
  std::size_t callCount;
  std::string errors;
};

TEST(DesktopBackgroundTest, AFailureIsOneLineNamingTheToolAndItsEndAndStopsTheTelling) {
  PictureFolder folder;
  const std::filesystem::path& picture = folder.picture;
  const std::string prefix = "kavelo: the desktop background was not set: ";
  // The rows without calls differ in who is told: a detected KDE without its tool stays quiet, but
  // the same desktop asked for by name gets a line, as does a plain X session either way. In the
  // row with the dconf warning the status is 0, so the failure has to be recognised from the error
  // text, and the program name and time are dropped from the message.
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
      {"gsettings that cannot reach dconf warns and ends with status 0",
       automatic(Desktop::Gnome),
       {"gsettings"},
       {{"gsettings", answered("picture-uri\n")},
        {"set", ToolResult{ToolEnd::Exited, 0, {},
                           "\n(gsettings:4242): dconf-WARNING **: 21:03:07.123: failed to commit changes to dconf: "
                           "Could not connect: No such file or directory\n"}}},
       2,
       prefix + "gsettings warned: failed to commit changes to dconf: Could not connect: No such file or directory\n"},
      {"a key that reads back as something else",
       automatic(Desktop::Cinnamon),
       {"gsettings"},
       {{"gsettings", answered("picture-uri\n")},
        {"list-recursively", answered("org.cinnamon.desktop.background picture-uri 'file:///old.jpg'\n")}},
       3,
       prefix + "gsettings reads picture-uri back as 'file:///old.jpg', not the new picture\n"},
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
       prefix + "KAVELO_DESKTOP=kde, but dbus-send, gdbus or plasma-apply-wallpaperimage is not installed\n"},
      {"a plain X session found without a tool",
       automatic(Desktop::PlainX),
       {"xprop"},
       {},
       0,
       prefix + "none of xwallpaper, feh and hsetroot, which set the X root window's background, is installed\n"},
      {"a Wayland compositor without swww",
       DesktopChoice{Desktop::Compositor, DesktopRequest::Automatic, "", "Hyprland"},
       {"swaymsg"},
       {},
       0,
       prefix + "Hyprland is not supported: it has no tool to be told with (swww, with its daemon running, would do)\n"},
      {"a plain X session asked for by name without a tool",
       named(Desktop::PlainX, "x11"),
       {"xprop"},
       {},
       0,
       prefix + "KAVELO_DESKTOP=x11, but xwallpaper, feh or hsetroot is not installed\n"},
      {"none", named(Desktop::None, "none"), {"gsettings", "xwallpaper"}, {}, 0, ""},
      {"a name KAVELO does not know",
       DesktopChoice{Desktop::None, DesktopRequest::Refused, "windows", ""},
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
      bool isTool = c.installed.count(key) > 0;
      // A key that is no installed tool is taken as an argument of the first one installed, so a
      // row with such a key needs a tool in its set. Where both kinds occur, the narrower one must
      // win: "picture-uri" fails the write of that key, while list-keys still gets the general
      // answer.
      tools.answer(isTool ? key : *c.installed.begin(), result, isTool ? "" : key);
    }
    std::ostringstream errors;
    showOnDesktop(picture, c.choice, tools, errors);
    EXPECT_EQ(tools.calls.size(), c.callCount);
    EXPECT_EQ(errors.str(), c.errors);
  }
}

TEST(DesktopBackgroundTest, SwayGetsThePathInQuotesAndOnlyAPathItsWordExpansionLeavesAlone) {
  struct SwayCase {
    const char* name;
    std::filesystem::path path;
    std::string errors;
  };
  const std::string refused = "kavelo: the desktop background was not set: swaymsg cannot be given a path with ";
  PictureFolder folder;
  // The path with blanks and UTF-8 must pass, so the refusal is not for everything out of the
  // ordinary. A character that can be shown is quoted in the message, which gives three quotes in
  // a row for the quote itself; a line feed is given by its number.
  const std::vector<SwayCase> cases = {
      {"blanks and UTF-8", folder.file("an na/\xC3\xA4/c/windows/temp.jpg"), ""},
      {"a dollar", folder.file("$x/temp.jpg"), refused + "'$' in it\n"},
      {"a quote", folder.file("it's/temp.jpg"), refused + "''' in it\n"},
      {"a line feed", folder.file("a\nb/temp.jpg"), refused + "byte 10 in it\n"},
  };
  for (const SwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(c.path.parent_path());
    // Each path gets a real picture, so that a refusal comes from the path and not from the check
    // of the file's content.
    std::filesystem::copy_file(folder.picture, c.path);
    FakeToolRunner tools({"swaymsg"});
    std::ostringstream errors;
    showOnDesktop(c.path, automatic(Desktop::Sway), tools, errors);
    EXPECT_EQ(errors.str(), c.errors);
    if (!c.errors.empty()) {
      EXPECT_TRUE(tools.calls.empty());
      continue;
    }
    // The double quotes are part of the argument: sway parses the command itself, and without them
    // the blank in "an na" would split the path. The asterisk stands for every output and arrives
    // as it is, since no shell expands it.
    Calls expected = {{"swaymsg", "output", "*", "bg", "\"" + c.path.string() + "\"", "fill"}};
    EXPECT_EQ(tools.calls, expected);
  }
}

}  // namespace
}  // namespace kavelo
