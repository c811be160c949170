// SPDX-License-Identifier: MIT
// Every way the process of a run on a real terminal (a tmux pane) can end
// or be held up by a signal: it gives the terminal back first, under a
// shell that repairs nothing (sh) as well as bash; a job-control stop gives
// it back while stopped and fg draws the screen again; a new window size
// keeps the screen; and signals ignored by the caller stay ignored.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.h"
#include "support/process.h"
#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/temporary_machine.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

const std::string bannerLine = "KAVELO: Windows-achtergrond-verwissel-programma";

// The pane's terminal settings as stty -g gives them now.
std::string settingsNow(const TmuxPane& pane) {
  return outputOf("stty -g < '" + pane.terminalDevice() + "'");
}

bool shows(const TmuxPane::Rows& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The shell's prompt in default colours with the cursor shown after it:
// nothing of the run's colours or hidden cursor is left.
void expectShellPromptClean(const TmuxPane& pane) {
  const TmuxPane::Cursor cursor = pane.cursor();
  EXPECT_TRUE(cursor.visible);
  ASSERT_GE(cursor.row, 0);
  EXPECT_EQ(pane.rows()[static_cast<std::size_t>(cursor.row)], "$");
  EXPECT_TRUE(pane.rowWithColours(cursor.row).starts_with("$ ")) << pane.rowWithColours(cursor.row);
}

class TerminalSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    // The missing list ends the run at the key prompt, where it waits.
    std::filesystem::remove(machine.onC("backgrnd.lst"));
  }
  SampleMachine machine;
};

TEST_F(TerminalSignalsTest, SignalThatEndsTheProcessAtTheKeyPromptGivesTheTerminalBackFirst) {
  struct Case {
    Shell shell;
    int signal;
  };
  const std::vector<Case> cases = {
      {Shell::Sh, SIGUSR1}, {Shell::Bash, SIGUSR1}, {Shell::Sh, SIGPIPE}, {Shell::Sh, SIGALRM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.shell)) + ", " + ::strsignal(c.signal));
    std::optional<TmuxPane> pane;
    openShellPane(pane, c.shell);
    TerminalRun run(*pane, {machine.setting()}, "");
    run.signalAtPrompt(c.signal);
    EXPECT_EQ(run.status(), 128 + c.signal);
    EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
    ASSERT_TRUE(waitUntil([&] { return pane->rows()[static_cast<std::size_t>(pane->cursor().row)] == "$"; }, 30s));
    expectShellPromptClean(*pane);
    // The report stays on the screen above.
    EXPECT_TRUE(shows(pane->rows(), keyPromptLine));
  }
}

TEST_F(TerminalSignalsTest, JobControlStopAtTheKeyPromptGivesTheTerminalBackAndFgDrawsThePromptAgain) {
  for (Shell shell : {Shell::Sh, Shell::Bash}) {
    SCOPED_TRACE(nameOf(shell));
    std::optional<TmuxPane> pane;
    openShellPane(pane, shell);
    TerminalRun run(*pane, {machine.setting()}, "", TerminalRun::Launch::Child);
    ASSERT_TRUE(pane->waitForText(keyPromptLine));
    std::this_thread::sleep_for(1s);
    // As Ctrl+Z does: the whole job.
    run.signalJob(SIGTSTP);
    ASSERT_TRUE(pane->waitForText("Stopped", 10s));
    EXPECT_TRUE(pane->cursor().visible);
    // bash sets the terminal up for its own line editing at its prompt;
    // sh leaves it as it gets it.
    if (shell == Shell::Sh) {
      EXPECT_EQ(settingsNow(*pane), run.settingsBefore());
    }

    pane->typeLine("fg");
    const TmuxPane::Rows drawn = pane->rowsWhen(
        [](const TmuxPane::Rows& rows) {
          return rows[2].find(bannerLine) != std::string::npos && shows(rows, keyPromptLine) && !shows(rows, "Stopped");
        },
        10s);
    EXPECT_NE(drawn[2].find(bannerLine), std::string::npos);
    EXPECT_TRUE(shows(drawn, "File not found"));
    EXPECT_TRUE(shows(drawn, keyPromptLine));
    EXPECT_FALSE(pane->cursor().visible);
    EXPECT_NE(settingsNow(*pane), run.settingsBefore());

    pane->press("x");
    EXPECT_EQ(run.status(), 53);
    EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
    EXPECT_TRUE(waitUntil([&] { return pane->cursor().visible; }, 30s));
  }
}

TEST_F(TerminalSignalsTest, ContinuedInTheBackgroundTheRunLeavesTheShellItsTerminalUntilFg) {
  std::optional<TmuxPane> pane;
  openShellPane(pane, Shell::Sh);
  TerminalRun run(*pane, {machine.setting()}, "", TerminalRun::Launch::Child);
  ASSERT_TRUE(pane->waitForText(keyPromptLine));
  std::this_thread::sleep_for(1s);
  run.signalJob(SIGTSTP);
  ASSERT_TRUE(pane->waitForText("Stopped", 10s));
  pane->typeLine("bg");
  std::this_thread::sleep_for(500ms);
  // The shell's terminal as the shell left it: its own lines stay, and
  // what is typed shows as typed.
  pane->typeLine("echo SHELL-HAS-IT");
  EXPECT_TRUE(pane->waitForText("SHELL-HAS-IT", 30s));
  EXPECT_TRUE(shows(pane->rows(), "Stopped"));
  EXPECT_EQ(settingsNow(*pane), run.settingsBefore());
  EXPECT_TRUE(pane->cursor().visible);

  pane->typeLine("fg");
  const TmuxPane::Rows drawn = pane->rowsWhen(
      [](const TmuxPane::Rows& rows) { return shows(rows, keyPromptLine) && !shows(rows, "SHELL-HAS-IT"); }, 10s);
  EXPECT_NE(drawn[2].find(bannerLine), std::string::npos);
  pane->press("x");
  EXPECT_EQ(run.status(), 53);
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

TEST_F(TerminalSignalsTest, NewWindowSizeAtTheKeyPromptKeepsThePromptOnTheScreen) {
  std::optional<TmuxPane> pane;
  openShellPane(pane, Shell::Sh);
  TerminalRun run(*pane, {machine.setting()}, "");
  ASSERT_TRUE(pane->waitForText(keyPromptLine));
  std::this_thread::sleep_for(1s);
  for (const TmuxPane::Size size : {TmuxPane::Size{79, 25}, TmuxPane::Size{80, 25}}) {
    SCOPED_TRACE(size.columns);
    pane->resize(size);
    std::this_thread::sleep_for(500ms);
    const TmuxPane::Rows rows = pane->rowsWhen(
        [](const TmuxPane::Rows& now) { return shows(now, keyPromptLine) && shows(now, bannerLine); }, 30s);
    EXPECT_TRUE(shows(rows, bannerLine));
    EXPECT_TRUE(shows(rows, keyPromptLine));
  }
  EXPECT_FALSE(run.status(1s));
  run.pressKeyAtPrompt();
  EXPECT_EQ(run.status(), 53);
}

// Whether this process may hand keys on to its terminal as typed
// (TIOCSTI): the superuser always, others where the system allows it.
bool keysCanBeHandedOn() {
  if (::geteuid() == 0) return true;
  std::ifstream legacy("/proc/sys/dev/tty/legacy_tiocsti");
  int allowed = 1;
  legacy >> allowed;
  return allowed != 0;
}

// Keys typed in the run's last instant, after the key that answers its
// prompt: they come in one burst with it, so they wait in the terminal
// while the run ends.
TEST_F(TerminalSignalsTest, KeysTypedInTheLastInstantActAsTheShellWouldHaveSeenThemAndLeaveNoStrayByte) {
  struct Case {
    Shell shell;
    std::string afterTheKey;
    int status;
    std::string handedOn;  // what the shell then shows, where keys can be handed on
    bool stops = false;    // the job stops, and goes on to its end with fg
  };
  const std::vector<Case> cases = {
      {Shell::Sh, "\x03", 128 + SIGINT, ""},
      {Shell::Bash, "\x03", 128 + SIGINT, ""},
      {Shell::Zsh, "\x03", 128 + SIGINT, ""},
      {Shell::Sh, "\x1c", 128 + SIGQUIT, ""},
      {Shell::Sh, "echo HANDED-$((6*7))\r", 53, "HANDED-42"},
      {Shell::Bash, "echo HANDED-$((6*7))\r", 53, "HANDED-42"},
      {Shell::Zsh, "echo HANDED-$((6*7))\r", 53, "HANDED-42"},
      {Shell::Sh, "\x1a", 53, "", true},
      {Shell::Bash, "\x1a", 53, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.shell)) + ", " + shellQuoted(c.afterTheKey));
    std::optional<TmuxPane> pane;
    openShellPane(pane, c.shell);
    // A key's signal reaches the whole job: the shell that shows the status
    // takes it too.
    pane->typeLine("sh -c " + shellQuoted("ulimit -c 0; trap : INT QUIT; " + machine.setting() + " " +
                                          shellQuoted(KAVELO_BINARY) + "; echo STATUS=$?"));
    ASSERT_TRUE(pane->waitForText(keyPromptLine));
    std::this_thread::sleep_for(1s);
    pane->press("x" + c.afterTheKey);
    if (c.stops) {
      ASSERT_TRUE(pane->waitForText("Stopped", 30s)) << shown(pane->rows());
      pane->typeLine("fg");
    }
    EXPECT_TRUE(pane->waitForText("STATUS=" + std::to_string(c.status), 30s)) << shown(pane->rows());
    ASSERT_TRUE(pane->waitForShellInFront());
    if (!c.handedOn.empty() && keysCanBeHandedOn()) {
      EXPECT_TRUE(pane->waitForText(c.handedOn, 10s)) << shown(pane->rows());
    }
    // No byte of the burst is left before what the shell reads next.
    pane->typeLine("echo WHOLE-$((6*7))");
    EXPECT_TRUE(pane->waitForText("WHOLE-42", 10s)) << shown(pane->rows());
    EXPECT_FALSE(shows(pane->rows(), ": not found") || shows(pane->rows(), "command not found")) << shown(pane->rows());
  }
}

// A line typed while the shell waits for something before the run (here
// `sleep`) is the run's type-ahead, which it never uses: the shell gets the
// line once the run is over, as it would after any other program.
TEST_F(TerminalSignalsTest, LineTypedBeforeTheRunReachesTheShellAfterIt) {
  if (!keysCanBeHandedOn()) GTEST_SKIP() << "this system lets no program hand keys on to its terminal";
  machine.setList(std::vector<std::string>{"bos.jpg"});
  for (Shell shell : {Shell::Sh, Shell::Bash, Shell::Zsh}) {
    SCOPED_TRACE(nameOf(shell));
    std::optional<TmuxPane> pane;
    openShellPane(pane, shell);
    pane->typeLine("sleep 2; " + machine.setting() + " " + shellQuoted(KAVELO_BINARY) + "; echo STATUS=$?");
    pane->typeLine("echo AHEAD-$((6*7))");
    EXPECT_TRUE(pane->waitForText("STATUS=0", 30s)) << shown(pane->rows());
    EXPECT_TRUE(pane->waitForText("AHEAD-42", 10s)) << shown(pane->rows());
  }
}

// What the processes of a run that has not ended are doing: each with its
// state and the kernel function it waits in, for a failure's message.
std::string processesOfJob(int pid) {
  std::string said;
  std::vector<int> processes{pid};
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const int at = processes[i];
    std::optional<testing::ProcessStat> stat = testing::processStat(at);
    if (!stat) continue;
    std::string waitsIn;
    std::ifstream("/proc/" + std::to_string(at) + "/wchan") >> waitsIn;
    said += std::to_string(at) + " " + stat->state + " in " + waitsIn + "; ";
    for (int child : testing::childrenOf(at)) processes.push_back(child);
  }
  return said.empty() ? "none left" : said;
}

// The signal comes at varying moments of the run's end: the report being
// drawn, the terminal being given back, the process ending.
TEST_F(TerminalSignalsTest, SignalAtTheReportLeavesTheShellItsSettings) {
  machine.setList(std::vector<std::string>{"bos.jpg"});
  for (const int signal : {SIGHUP, SIGTERM}) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      SCOPED_TRACE(std::string(::strsignal(signal)) + ", attempt " + std::to_string(attempt));
      std::optional<TmuxPane> pane;
      openShellPane(pane, Shell::Zsh);
      TerminalRun run(*pane, {machine.setting()}, "");
      ASSERT_TRUE(pane->waitForText("Achtergrond wordt", 30s));
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
      run.signalProcess(signal);
      ASSERT_TRUE(run.status()) << "no status noted; the processes of the run: " << processesOfJob(run.pid())
                                << "\n" << shown(pane->rows());
      EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
    }
  }
}

// Started without a controlling terminal, its standard input and output
// still the shell's terminal, the run reads none of its keys and waits at
// no prompt, as with its input redirected.
TEST_F(TerminalSignalsTest, RunInASessionOfItsOwnLeavesTheShellItsKeys) {
  for (Shell shell : {Shell::Sh, Shell::Bash, Shell::Zsh}) {
    SCOPED_TRACE(nameOf(shell));
    std::optional<TmuxPane> pane;
    openShellPane(pane, shell);
    const std::string before = settingsNow(*pane);
    pane->typeLine("setsid -w env " + shellQuoted(machine.setting()) + " " + shellQuoted(KAVELO_BINARY) +
                   "; echo STATUS=$?");
    pane->typeLine("echo WHOLE-$((6*7))");
    EXPECT_TRUE(pane->waitForText("STATUS=53", 30s)) << shown(pane->rows());
    EXPECT_TRUE(pane->waitForText("WHOLE-42", 10s)) << shown(pane->rows());
    EXPECT_FALSE(shows(pane->rows(), ": not found") || shows(pane->rows(), "command not found")) << shown(pane->rows());
    EXPECT_EQ(settingsNow(*pane), before);
  }
}

// A command interpreter that notes it has started and goes on once the
// test lets it.
class GatedCommand {
 public:
  GatedCommand() : program_(folder_.path() / "gated-command") {
    std::ofstream(program_) << "#!/bin/sh\n: > '" << (folder_.path() / "started").string() << "'\n"
                            << "while [ ! -e '" << (folder_.path() / "go").string() << "' ]; do sleep 0.05; done\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  std::string setting() const { return "COMSPEC=" + program_.string(); }
  bool started() const { return std::filesystem::exists(folder_.path() / "started"); }
  void letGo() const { std::ofstream(folder_.path() / "go").close(); }

 private:
  TemporaryFolder folder_;
  std::filesystem::path program_;
};

TEST(IgnoredSignalsTest, SignalsTheCallerIgnoresLeaveTheRunToFinish) {
  struct Case {
    const char* name;
    // sh script; K is kavelo, P the file for its process id.
    std::string script;
    std::vector<int> signals;
  };
  const std::vector<Case> cases = {
      {"under nohup", "trap '' HUP INT; echo $$ > \"$P\"; exec \"$K\"", {SIGHUP, SIGINT}},
      // A script's background job gets SIGINT ignored from its shell.
      {"a script's background job", "\"$K\" & echo $! > \"$P\"; wait $!", {SIGINT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    GatedCommand command;
    TemporaryFolder here;
    const std::filesystem::path pidFile = here.path() / "pid";
    ProcessOptions options;
    options.arguments = {"-c", c.script};
    options.environment = {machine.setting(), command.setting(), "NO87", std::string("K=") + KAVELO_BINARY,
                           "P=" + pidFile.string()};
    RunningProcess run("/bin/sh", options);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(waitUntil([&] { return command.started(); }));
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    for (int signal : c.signals) ::kill(pid, signal);
    std::this_thread::sleep_for(200ms);
    command.letGo();
    const ProcessResult result = run.finish();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output.find("*Break*"), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace kavelo::testing

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

// A terminal whose window nobody reads: what a program writes to it stays
// in the terminal until the test reads it, and a program that writes more
// than that waits in its write.
class UnreadTerminal {
 public:
  UnreadTerminal() {
    window_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (window_ < 0 || ::grantpt(window_) != 0 || ::unlockpt(window_) != 0) return;
    if (const char* name = ::ptsname(window_)) device_ = name;
  }
  ~UnreadTerminal() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      drainUntilGone();
    }
    if (window_ >= 0) ::close(window_);
  }
  UnreadTerminal(const UnreadTerminal&) = delete;
  UnreadTerminal& operator=(const UnreadTerminal&) = delete;

  bool ready() const { return !device_.empty(); }

  // `binary` with the terminal as its controlling terminal, standard input
  // and output; standard error stays the test's.
  void start(const std::string& binary, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
    std::vector<std::string> words{binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> merged = mergedEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& entry : merged) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The window reads the settings of the terminal's own side.
    ::tcgetattr(window_, &before_);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      const int device = ::open(device_.c_str(), O_RDWR);
      if (device < 0) ::_exit(126);
      ::dup2(device, 0);
      ::dup2(device, 1);
      // Ctrl+\ and SIGQUIT leave no core file behind.
      struct rlimit noCore {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    child_ = child;
  }
  int pid() const { return child_; }

  // The program waits in a write: the terminal holds all it takes, and the
  // program has stopped adding to it.
  bool writerHeldUp() const {
    int held = -1;
    return waitUntil(
        [&] {
          int waiting = 0;
          ::ioctl(window_, FIONREAD, &waiting);
          const bool full = waiting > 2048 && waiting == held;
          held = waiting;
          return full && processStat(child_) && processStat(child_)->state == 'S';
        },
        30s, 200ms);
  }
  // The exit status (128 + n for signal n) if the program ends before the
  // limit, without the terminal being read meanwhile.
  std::optional<int> endWithin(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(child_, &status, WNOHANG) == child_; }, limit, 5ms);
    if (!ended) return std::nullopt;
    child_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  bool settingsAsBefore() const {
    termios now{};
    ::tcgetattr(window_, &now);
    return now.c_iflag == before_.c_iflag && now.c_lflag == before_.c_lflag && now.c_oflag == before_.c_oflag;
  }

 private:
  void drainUntilGone() {
    char chunk[4096];
    for (int round = 0; round < 1000 && ::waitpid(child_, nullptr, WNOHANG) == 0; ++round) {
      pollfd ready{window_, POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0 && ::read(window_, chunk, sizeof chunk) <= 0) break;
    }
  }

  int window_ = -1;
  std::string device_;
  pid_t child_ = -1;
  termios before_{};
};

// A text far longer than a terminal holds, in DOS lines.
void writeLongText(const std::filesystem::path& path) {
  std::ofstream text(path, std::ios::binary);
  const std::string line(78, 'x');
  for (int i = 0; i < (1 << 20) / 80; ++i) text << line << "\r\n";
}

TEST(UnreadTerminalTest, EndSignalEndsAProgramThatWaitsOnItsTerminalAtOnceWithTheSettingsGivenBack) {
  enum class Program { RunWithTalkativeCommand, Type };
  struct Case {
    const char* name;
    Program program;
    int signal;
  };
  const std::vector<Case> cases = {
      {"the run, SIGTERM", Program::RunWithTalkativeCommand, SIGTERM},
      {"the run, SIGINT", Program::RunWithTalkativeCommand, SIGINT},
      {"the run, SIGHUP", Program::RunWithTalkativeCommand, SIGHUP},
      {"the run, SIGQUIT", Program::RunWithTalkativeCommand, SIGQUIT},
      {"TYPE, SIGTERM", Program::Type, SIGTERM},
      {"TYPE, SIGINT", Program::Type, SIGINT},
      {"TYPE, SIGQUIT", Program::Type, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    TemporaryFolder here;
    writeLongText(machine.onC("long.txt"));
    UnreadTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    if (c.program == Program::Type) {
      terminal.start(KAVELO_COMMAND_BINARY, {"/C TYPE LONG.TXT"}, {machine.setting()});
    } else {
      // The command shows the long text on the run's screen.
      const std::filesystem::path talkative = here.path() / "talkative";
      std::ofstream(talkative) << "#!/bin/sh\nexec cat '" << machine.onC("long.txt").string() << "'\n";
      std::filesystem::permissions(talkative, std::filesystem::perms::owner_all);
      terminal.start(KAVELO_BINARY, {}, {machine.setting(), "COMSPEC=" + talkative.string(), "NO87", "TERM=xterm"});
    }
    ASSERT_TRUE(terminal.writerHeldUp());
    ::kill(terminal.pid(), c.signal);
    // Far less than the half minute nobody reads the terminal; a busy
    // machine is given its time.
    EXPECT_EQ(terminal.endWithin(10s), 128 + c.signal);
    EXPECT_TRUE(terminal.settingsAsBefore());
  }
}

}  // namespace
}  // namespace kavelo::testing
