// SPDX-License-Identifier: MIT
// Which desktop tools a run of the built kavelo starts, with tools on its
// PATH that only record that they were started: none with
// KAVELO_DESKTOP=none, outside a session, or after a run that made no new
// picture; and what a tool that fails or hangs leaves of the run.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>

#include "support/child_processes.h"
#include "support/desktop_machine.h"
#include "support/wait_until.h"

namespace kavelo {
namespace {

using testing::DesktopMachine;

// Runs kavelo against shell scripts that take the place of the desktop programs, then compares its
// exit status, its two output streams and the files those scripts left in the session's work
// folder. A test builds a DesktopMachine, puts the scripts in place, runs kavelo with the
// environment of its case and only then reads the files back. Loops build a new machine for each
// case, because the scripts append and a case may change the list. Expected texts hold
// placeholders, since the paths are known only once the machine exists.
const std::vector<std::string> everyTool = {"gsettings", "xfconf-query", "plasma-apply-wallpaperimage",
                                            "pcmanfm-qt", "pcmanfm",      "swaymsg",
                                            "xwallpaper", "feh",          "hsetroot",
                                            "xprop"};

// Every tool, each writing its name and its arguments, one a line.
void recordingTools(const DesktopMachine& session) {
  // Quoted because the path becomes part of each script's text, where a blank would otherwise
  // split it.
  std::string record = testing::shellQuoted((session.work() / "started").string());
  // printf reuses its format for each argument, so a path passed whole takes one line and a path
  // split at a blank would take two. Appending keeps the starts of several tools in order.
  for (const std::string& tool : everyTool)
    session.fakeTool(tool, "printf '%s\\n' " + tool + " \"$@\" >> " + record);
}

// How the machine's files stand before the run: left as built, without the list, or with a list
// that names a picture that is not there.
enum class Picture : std::uint8_t { Copied, ListMissing, PictureMissing };

struct StartCase {
  const char* name;
  std::vector<std::string> environment;
  Picture picture;
  int status;
  // The exact record expected, empty when no tool may start. PICTURE and FOLDER stand for paths
  // that the loop fills in.
  std::string started;
};

// Leaves the recording tools in place even where none may start, so an unwanted start shows up in
// the record instead of failing unseen.
TEST(DesktopChildrenTest, ToolsAreStartedOnlyForANewPictureInASessionThatIsToBeTold) {
  const std::vector<StartCase> cases = {
      {"KAVELO_DESKTOP=none in a full session",
       {"KAVELO_DESKTOP=none", "XDG_CURRENT_DESKTOP=GNOME", "DESKTOP_SESSION=gnome", "DISPLAY=:0"},
       Picture::Copied,
       0,
       ""},
      {"no session at all", {}, Picture::Copied, 0, ""},
      {"a run that stopped at a missing list", {"XDG_CURRENT_DESKTOP=KDE"}, Picture::ListMissing, 53, ""},
      {"a run whose COPY failed", {"XDG_CURRENT_DESKTOP=KDE"}, Picture::PictureMissing, 1, ""},
      {"Plasma: the path as one argument",
       {"XDG_CURRENT_DESKTOP=KDE"},
       Picture::Copied,
       0,
       "plasma-apply-wallpaperimage\nPICTURE\n"},
      {"LXQt by name, over the session's GNOME",
       {"KAVELO_DESKTOP=lxqt", "XDG_CURRENT_DESKTOP=GNOME"},
       Picture::Copied,
       0,
       "pcmanfm-qt\n--set-wallpaper\nFOLDER/./temp.jpg\n"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopMachine session;
    recordingTools(session);
    // The files are changed after the machine is built and before kavelo runs. Picture::Copied
    // changes nothing.
    if (c.picture == Picture::ListMissing) std::filesystem::remove(session.machine().onC("backgrnd.lst"));
    if (c.picture == Picture::PictureMissing) session.machine().setList(std::vector<std::string>{"weg.jpg"});
    testing::ProcessResult result = session.runKavelo(c.environment);
    EXPECT_EQ(result.exitStatus, c.status);
    // A run that found no list, or no picture, says which, and nothing of
    // the desktop.
    std::string said;
    if (c.picture == Picture::ListMissing) {
      said = "kavelo: the list " + session.machine().onC("backgrnd.lst").string() +
             " is missing\nkavelo: man kavelo tells how to put your pictures and their list there\n";
    }
    if (c.picture == Picture::PictureMissing) {
      said = "kavelo: the list names weg.jpg, which is not in " + session.machine().onC("windows").string() +
             "; kavelo --update-list drops the pictures that are gone\n";
    }
    // For Picture::Copied the expected text is still empty, so a successful run must also be
    // silent on standard error.
    EXPECT_EQ(result.errorOutput, said);
    std::string expected = c.started;
    // 7 is the length of PICTURE. A text without the placeholder gives npos and stays as it is.
    if (std::size_t at = expected.find("PICTURE"); at != std::string::npos)
      expected.replace(at, 7, session.picture().string());
    // FOLDER/./temp.jpg becomes the picture's folder followed by /./temp.jpg, so the LXQt case
    // demands that spelling of the path and not the plain one.
    if (std::size_t at = expected.find("FOLDER"); at != std::string::npos)
      expected.replace(at, 6, session.picture().parent_path().string());
    // Compares the whole record: a second tool, a second start or an extra argument fails the case
    // too.
    EXPECT_EQ(session.read(session.work() / "started"), expected);
  }
}

TEST(DesktopChildrenTest, AFailingToolGivesOneLineAndTheRunKeepsItsStatusAndReport) {
  DesktopMachine session;
  // Writes a different text to each stream and ends with 4, a status that must come back in
  // kavelo's message but not as kavelo's own.
  session.fakeTool("plasma-apply-wallpaperimage", "echo 'on standard output'; echo 'on standard error' >&2; exit 4");
  testing::ProcessResult told = session.runKavelo({"XDG_CURRENT_DESKTOP=KDE"});
  EXPECT_EQ(told.exitStatus, 0);
  EXPECT_EQ(told.errorOutput,
            "kavelo: the desktop background was not set: plasma-apply-wallpaperimage ended with status 4\n");

  // The report is the same as a run's that tells no desktop.
  DesktopMachine quiet;
  testing::ProcessResult untold = quiet.runKavelo({"KAVELO_DESKTOP=none"});
  // Cuts the report at the first "Er zijn", so that the rest can be compared between two runs.
  // Without that text find gives npos and substr keeps the whole report.
  auto withoutTimes = [](std::string report) {
    std::size_t swaps = report.find("Er zijn");
    return report.substr(0, swaps);
  };
  EXPECT_EQ(withoutTimes(told.output), withoutTimes(untold.output));
  EXPECT_EQ(told.output.find("standard"), std::string::npos);
  // Two empty reports would also be equal, so this makes sure that the report was really written.
  EXPECT_NE(told.output.find("1 file(s) copied"), std::string::npos);
}

// Uses a tool with a child of its own: the script waits for a background sleep, so ending the
// script alone would leave the sleep running. The sleep's process id goes to a file for the check
// at the end.
TEST(DesktopChildrenTest, AHangingToolIsEndedAtTheTimeLimitAndTheRunKeepsItsStatus) {
  DesktopMachine session;
  // Its first answer, then no more: a settings service that never replies.
  // (The session's PATH holds only its tools, so the sleep is named whole.)
  session.fakeTool("gsettings",
                   "if [ \"$1\" = list-keys ]; then echo picture-uri; exit 0; fi\n"
                   "/bin/sleep 60 & echo $! > " + testing::shellQuoted((session.work() / "sleeper").string()) +
                       "\nwait");
  auto start = std::chrono::steady_clock::now();
  testing::ProcessResult result = session.runKavelo({"XDG_CURRENT_DESKTOP=GNOME"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errorOutput,
            "kavelo: the desktop background was not set: gsettings did not finish within 5 seconds and was stopped\n");
  // The lower bound shows that the tool was given its full time. The upper one lies well below the
  // 60 seconds of the sleep, so a run that waited for it fails.
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(30));
  pid_t sleeper = std::stoi(session.read(session.work() / "sleeper"));
  // Polls for up to 2 seconds, as the process may vanish a little after kavelo returns. State Z
  // counts as gone: the process has ended and only waits to be reaped.
  const bool gone = testing::waitUntil(
      [&] {
        const std::optional<testing::ProcessStat> stat = testing::processStat(sleeper);
        return !stat || stat->state == 'Z';
      },
      std::chrono::seconds(2));
  EXPECT_TRUE(gone);
  // Keeps a failed test from leaving the sleep behind on the host.
  if (!gone) ::kill(sleeper, SIGKILL);
}

// Sends both streams of kavelo to one file, so the checks below see the report and the desktop
// message in the order they were written.
TEST(DesktopChildrenTest, OutputToTheJournalIsTextLinesAndEndsWithWhatTheDesktopGot) {
  struct JournalCase {
    const char* name;
    std::vector<std::string> environment;
    std::string last;
  };
  const std::vector<JournalCase> cases = {
      {"KAVELO_DESKTOP=none", {"KAVELO_DESKTOP=none"}, "kavelo: the desktop was not told: KAVELO_DESKTOP=none\n"},
      {"a session without its variables", {}, "kavelo: the desktop was not told: no desktop found: "
                                              "XDG_CURRENT_DESKTOP, DESKTOP_SESSION, WAYLAND_DISPLAY and DISPLAY are not set\n"},
      {"LXDE", {"XDG_CURRENT_DESKTOP=LXDE"}, "kavelo: LXDE shows PICTURE\n"},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopMachine session;
    session.fakeTool("pcmanfm", "exit 0");
    // The shell script makes this file empty first, because stat needs it to exist before its
    // device and inode numbers can go into JOURNAL_STREAM. The binary is passed as $0, which
    // spares quoting it inside the script.
    std::string out = testing::shellQuoted((session.work() / "journal").string());
    // The file stands in for journald's stream: JOURNAL_STREAM names it.
    testing::ProcessResult result = testing::runProcess(
        "/bin/sh", {{"-c", ": > " + out + "; JOURNAL_STREAM=$(/usr/bin/stat -c %d:%i " + out + ") \"$0\" >> " + out + " 2>&1",
                     KAVELO_BINARY},
                    session.environment(c.environment), "", testing::ErrorStream::Captured});
    EXPECT_EQ(result.exitStatus, 0) << result.errorOutput;
    std::string journal = session.read(session.work() / "journal");
    EXPECT_EQ(journal.find('\r'), std::string::npos);
    EXPECT_EQ(journal.find("\n\n"), std::string::npos);
    // A single line end at the very start would slip past the search for two in a row.
    EXPECT_FALSE(journal.starts_with("\n"));
    // Shows that the report reached the file as well, since the last line alone would satisfy the
    // check on the ending.
    EXPECT_NE(journal.find("Achtergrond wordt: "), std::string::npos) << journal;
    std::string last = c.last;
    if (std::size_t at = last.find("PICTURE"); at != std::string::npos) last.replace(at, 7, session.picture().string());
    EXPECT_TRUE(journal.ends_with(last)) << journal;
  }
}

}  // namespace
}  // namespace kavelo
