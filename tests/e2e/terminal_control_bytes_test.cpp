// SPDX-License-Identifier: MIT
// Control bytes of a list entry or a file on their way to a real terminal:
// a run on a terminal that cannot move its cursor, and kavelo-command run
// by hand on one, show them as their glyphs, so no ESC sequence reaches the
// terminal to set its title or clear it. Written to a file, the same text
// keeps every byte.

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/temporary_machine.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

// A picture name that would set the window's title and clear the screen,
// of a picture that is not there, so the copy's message shows it too.
const std::string hostileName = "\x1b]2;pwned\a\x1b[2Jboom.jpg";
// A text file that would do the same.
const std::string hostileText = "\x1b]0;pwned\a\x1b[2J\x1b[31mred\x7f\r\n";

// Everything a program shows on a terminal of its own (its controlling
// terminal, its standard input and output) until it ends, and its exit
// status.
struct OnTerminal {
  std::string drawn;
  int status = -1;
};

OnTerminal runOnTerminal(const std::string& binary, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& settings) {
  PseudoTerminal terminal;
  if (!terminal.ready()) return {};
  std::vector<std::string> environment = mergedEnvironment(settings);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(terminal.device(), TIOCSCTTY, 0);
    for (int fd : {0, 1, 2}) ::dup2(terminal.device(), fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  OnTerminal result;
  waitUntil([&] {
    result.drawn += terminal.drawn();
    int waited = 0;
    if (::waitpid(child, &waited, WNOHANG) != child) return false;
    result.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return true;
  });
  result.drawn += terminal.drawn();
  return result;
}

// The locale settings of each case, on top of none at all.
std::vector<std::string> withLocale(std::vector<std::string> settings, const char* locale) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) settings.emplace_back(name);
  if (locale != nullptr) settings.emplace_back(locale);
  return settings;
}

struct LocaleCase {
  const char* locale;  // nullptr: none set
  std::string escape;  // how ESC shows
};
const std::vector<LocaleCase> locales = {
    {nullptr, "\u2190"},
    {"LANG=nl_NL.UTF-8", "\u2190"},
    {"LC_ALL=C", "?"},
};

TEST(ControlBytesTest, RunOnADumbTerminalShowsTheControlBytesOfItsNamesAsGlyphs) {
  for (const LocaleCase& c : locales) {
    SCOPED_TRACE(c.locale == nullptr ? "no locale" : c.locale);
    SampleMachine machine;
    machine.setList(std::vector<std::string>{hostileName});
    const OnTerminal run = runOnTerminal(KAVELO_BINARY, {},
                                         withLocale({machine.setting(), "COMSPEC", "NO87", "TERM=dumb"}, c.locale));
    EXPECT_EQ(run.status, 1) << run.drawn;
    EXPECT_EQ(run.drawn.find('\x1b'), std::string::npos) << run.drawn;
    const std::string shown = c.escape + "]2;pwned\a" + c.escape + "[2Jboom.jpg";
    EXPECT_NE(run.drawn.find("Achtergrond wordt: " + shown), std::string::npos) << run.drawn;
    EXPECT_NE(run.drawn.find("File not found - " + shown), std::string::npos) << run.drawn;
  }
}

TEST(ControlBytesTest, CommandByHandOnATerminalShowsTheControlBytesAsGlyphs) {
  for (const LocaleCase& c : locales) {
    SCOPED_TRACE(c.locale == nullptr ? "no locale" : c.locale);
    SampleMachine machine;
    std::ofstream(machine.onC("evil.txt"), std::ios::binary) << hostileText;
    const std::vector<std::string> settings = withLocale({machine.setting()}, c.locale);
    const OnTerminal typed = runOnTerminal(KAVELO_COMMAND_BINARY, {"/C type c:\\evil.txt"}, settings);
    EXPECT_EQ(typed.status, 0) << typed.drawn;
    EXPECT_EQ(typed.drawn.find('\x1b'), std::string::npos) << typed.drawn;
    const std::string del = c.escape == "?" ? "?" : "\u2302";
    EXPECT_NE(typed.drawn.find(c.escape + "]0;pwned\a" + c.escape + "[2J" + c.escape + "[31mred" + del),
              std::string::npos)
        << typed.drawn;

    const OnTerminal copied = runOnTerminal(KAVELO_COMMAND_BINARY, {"/C copy " + hostileName + " x.jpg"}, settings);
    EXPECT_EQ(copied.status, 1) << copied.drawn;
    EXPECT_EQ(copied.drawn.find('\x1b'), std::string::npos) << copied.drawn;
    EXPECT_NE(copied.drawn.find("File not found - " + c.escape + "]2;pwned\a" + c.escape + "[2Jboom.jpg"),
              std::string::npos)
        << copied.drawn;
  }
}

TEST(ControlBytesTest, OutputToAFileKeepsEveryByte) {
  SampleMachine machine;
  machine.setList(std::vector<std::string>{hostileName});
  std::ofstream(machine.onC("evil.txt"), std::ios::binary) << hostileText;
  const ProcessResult run = machine.runKavelo({"TERM=dumb"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("Achtergrond wordt: " + hostileName + "\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\r\nFile not found - " + hostileName + "\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(machine.runCommand("type c:\\evil.txt").output, hostileText);
}

// The same on a terminal window a user types into, under a shell that
// repairs nothing of the terminal and one that repairs some: what was
// shown before the run is still there (nothing cleared the screen), and
// the text of the title sequence shows (no terminal took it for one).
TEST(ControlBytesTest, TerminalWindowKeepsItsScreenAndShowsTheSequencesAsText) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  for (Shell shell : {Shell::Sh, Shell::Bash}) {
    SCOPED_TRACE(nameOf(shell));
    SampleMachine machine;
    machine.setList(std::vector<std::string>{hostileName});
    std::ofstream(machine.onC("evil.txt"), std::ios::binary) << hostileText;
    std::optional<TmuxPane> session;
    openShellPane(session, shell);
    const TmuxPane& pane = *session;
    // The shell's echo of a line typed is not what the line prints.
    pane.typeLine("echo shown\\ before");
    ASSERT_TRUE(pane.waitForText("shown before"));
    TerminalRun run(pane, {machine.setting(), "TERM=dumb"}, "");
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(pane.waitForText("]2;pwned", 30s));
    pane.typeLine("KAVELO_MACHINE='" + machine.root().string() + "' '" + KAVELO_COMMAND_BINARY +
                  "' '/C type c:\\evil.txt'; echo typed$((1+1))");
    EXPECT_TRUE(pane.waitForText("typed2", 10s));
    EXPECT_TRUE(pane.waitForText("]0;pwned", 30s));
    EXPECT_TRUE(pane.waitForText("shown before", 30s));
  }
}

// On the screen of a run the screen shows each byte as its glyph itself:
// the command's output reaches it as written, and every glyph shows once,
// not again as the glyphs of its UTF-8 bytes.
TEST(ControlBytesTest, CommandOnTheScreenOfARunHasItsControlBytesShownOnce) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  SampleMachine machine;
  machine.setList(std::vector<std::string>{hostileName});
  const std::filesystem::path status = machine.root() / "exit-status";
  TmuxPane pane("env -u COMSPEC -u NO87 LC_ALL=C.UTF-8 " + shellQuoted(machine.setting()) + " " +
                shellQuoted(KAVELO_BINARY) + "; echo $? > " + shellQuoted(status.string()));
  ASSERT_TRUE(pane.ready());
  const TmuxPane::Rows rows = pane.rowsWhenShowing("seconden geduurd");
  std::string copyMessage = "<none>";
  for (const std::string& row : rows) {
    if (row.starts_with("File not found - ")) copyMessage = row;
  }
  // The bell rings rather than shows.
  EXPECT_EQ(copyMessage, "File not found - \u2190]2;pwned\u2190[2Jboom.jpg");
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(status); }));
  EXPECT_EQ(TemporaryMachine::readHostFile(status), "1\n");
}

}  // namespace
}  // namespace kavelo::testing
