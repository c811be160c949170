// SPDX-License-Identifier: MIT
// Standard output that is not a screen: a pipe, a file, a background job's
// file, a terminal that cannot move its cursor. The run then writes plain
// text and leaves the terminal alone, and an output that refuses the
// report does not end as success.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

// Compared against the tail of the log with `ends_with`, so text after the closing line, or a bare
// line feed in place of CR LF, fails the test.
const std::string runEnd = " seconden geduurd.....\r\n";

// Compares the flag words one by one and just the control characters as bytes. A `memcmp` over the
// whole struct could also take in padding, whose bytes are unspecified, and report a change where
// there is none.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class RedirectedTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in `SetUp` keeps the test body from running, so the tests on this fixture need no
    // check for tmux of their own.
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  }
  SampleMachine machine;
};

// Watches the pane's device through a descriptor of its own while the run writes into the pipe.
// Settings changed and put back before the end are caught this way; `settingsBefore` and
// `settingsAfter` alone would look equal.
TEST_F(RedirectedTerminalTest, RunIntoAPipeLeavesTheTerminalSettingsAsTheyAreThroughout) {
  struct Case {
    Shell shell;
    // The reader of the pipe; head leaves before the run has written all.
    const char* pipe;
    // `head -c 10` passes on ten bytes, too few for the closing line, so that case looks for the
    // shell's `$` instead.
    const char* shownAtTheEnd;
  };
  const std::vector<Case> cases = {
      {Shell::Sh, "| cat", "seconden geduurd"},
      {Shell::Bash, "| cat", "seconden geduurd"},
      {Shell::Sh, "| head -c 10", "$"},
  };
  for (const Case& c : cases) {
    const Shell shell = c.shell;
    SCOPED_TRACE(std::string(nameOf(shell)) + " " + c.pipe);
    std::optional<TmuxPane> session;
    openShellPane(session, shell);
    const TmuxPane& pane = *session;
    // `O_NOCTTY` keeps the pane's terminal from becoming the test's own controlling terminal, and
    // `O_NONBLOCK` keeps the open from waiting on the line. Reading settings needs no write
    // access.
    const int device = ::open(pane.terminalDevice().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    TerminalRun run(pane, {machine.setting()}, c.pipe);
    ASSERT_TRUE(waitUntil([&] { return !run.settingsBefore().empty(); }, 10s, 1ms));
    // Sampled as often as can be from just before the run to its end.
    termios before{};
    ASSERT_EQ(::tcgetattr(device, &before), 0);
    // The shell's own settings for its prompt come after the run's end.
    const std::filesystem::path runOver = run.folder() / "after";
    int changed = 0;
    int samples = 0;
    // The cap ends the loop when the file never appears: 1,000,000 samples with 200 µs of sleep
    // each come to at least 200 seconds.
    while (!std::filesystem::exists(runOver) && samples < 1'000'000) {
      termios now{};
      if (::tcgetattr(device, &now) == 0 && !sameSettings(now, before)) ++changed;
      ++samples;
      std::this_thread::sleep_for(200us);
    }
    const std::optional<int> status = run.status();
    ::close(device);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(changed, 0) << "of " << samples << " samples";
    EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
    EXPECT_TRUE(pane.waitForText(c.shownAtTheEnd, 30s));
  }
}

TEST_F(RedirectedTerminalTest, BackgroundRunWithItsOutputInAFileRunsToItsEnd) {
  for (Shell shell : {Shell::Sh, Shell::Bash}) {
    SCOPED_TRACE(nameOf(shell));
    std::optional<TmuxPane> session;
    openShellPane(session, shell);
    const TmuxPane& pane = *session;
    TemporaryFolder here;
    const std::filesystem::path output = here.path() / "log";
    // `wait $!` gives the background job's own exit status, so `$?` is kavelo's and the log is
    // complete when it is read. The typed line itself shows `STATUS=$?`, which cannot be mistaken
    // for the awaited `STATUS=0`.
    pane.typeLine(machine.setting() + " '" + KAVELO_BINARY + "' > '" + output.string() +
                  "' & wait $!; echo STATUS=$?");
    EXPECT_TRUE(pane.waitForText("STATUS=0", 30s)) << pane.rows()[1];
    EXPECT_TRUE(TemporaryMachine::readHostFile(output).ends_with(runEnd));
  }
}

// kavelo started with its standard output `output` (and its input from
// /dev/null), or with the terminal `terminal` as its standard input and
// output and controlling terminal; gives its wait status.
struct Start {
  std::vector<std::string> environment;
  // Used only while `terminal` is negative; standard error then stays that of the test.
  int output = -1;
  int terminal = -1;
  // An ignored signal stays ignored across `execve`, so this decides whether kavelo sees a failed
  // write or is killed by SIGPIPE.
  bool pipeIgnored = false;
};

// Prepares the strings and pointer arrays before the fork, so the child allocates nothing between
// `fork` and `execve`. The parent gets the process id and has to wait for it; a failed `execve`
// shows up as status 127.
pid_t startKavelo(const Start& start) {
  std::vector<std::string> environment = mergedEnvironment(start.environment);
  std::vector<char*> envp;
  // The pointers lead into the strings of `environment`, which must not be changed or resized from
  // here on.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = KAVELO_BINARY;
  char* argv[] = {binary.data(), nullptr};
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::signal(SIGPIPE, start.pipeIgnored ? SIG_IGN : SIG_DFL);
  // `setsid` has to come before `TIOCSCTTY`, since only a session leader without a controlling
  // terminal can take one.
  if (start.terminal >= 0) {
    ::setsid();
    ::ioctl(start.terminal, TIOCSCTTY, 0);
    for (int fd : {0, 1, 2}) ::dup2(start.terminal, fd);
  } else {
    // `dup2` clears close-on-exec on the copy, so descriptors 0 and 1 survive `execve` even where
    // the caller opened the original with `O_CLOEXEC`.
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, 0);
    ::dup2(start.output, 1);
  }
  ::execve(argv[0], argv, envp.data());
  ::_exit(127);
}

// Folds a death by signal into one number as a shell does: SIGPIPE is 13, so a run it kills gives
// 141.
int exitStatusOf(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The xterm case is the counter-check: it shows that escapes do reach `drawn` when the run sends
// them, so their absence under `dumb` means something.
TEST(DumbTerminalTest, TerminalThatCannotMoveItsCursorGetsThePlainText) {
  struct Case {
    const char* term;
    bool escapes;
  };
  for (const Case& c : {Case{"TERM=dumb", false}, Case{"TERM=xterm", true}}) {
    SCOPED_TRACE(c.term);
    SampleMachine machine;
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    const pid_t child = startKavelo({{machine.setting(), "COMSPEC", "NO87", c.term}, -1, pty.device()});
    std::string drawn;
    int status = -1;
    ASSERT_TRUE(waitUntil([&] {
      // Emptied on each poll, because a full terminal buffer would block kavelo in its write and
      // it would never exit.
      drawn += pty.drawn();
      int waited = 0;
      // Gives 0 while the child still runs. Once it gives the child's id the child is reaped, so
      // the status has to be kept here; a second wait would fail.
      if (::waitpid(child, &waited, WNOHANG) != child) return false;
      status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
      return true;
    }));
    // Picks up what was written between the last read and the exit.
    drawn += pty.drawn();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(drawn.find('\x1b') != std::string::npos, c.escapes);
    if (!c.escapes) {
      EXPECT_NE(drawn.find("Achtergrond wordt: "), std::string::npos) << drawn;
    }
  }
}

TEST(LostReportTest, OutputThatRefusesTheReportDoesNotEndAsSuccess) {
  enum class Output { DevFull, PipeWithoutReader };
  struct Case {
    const char* name;
    Output output;
    bool pipeIgnored;
    bool listMissing;
    int status;
  };
  // Status 120 stands for a lost report after an otherwise good run. An earlier run-time error
  // keeps its own status, 53, even though its report is lost as well.
  const std::vector<Case> cases = {
      {"/dev/full", Output::DevFull, false, false, 120},
      {"a pipe without reader, SIGPIPE ignored", Output::PipeWithoutReader, true, false, 120},
      {"a pipe without reader", Output::PipeWithoutReader, false, false, 128 + SIGPIPE},
      {"/dev/full after a run-time error", Output::DevFull, false, true, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    if (c.listMissing) std::filesystem::remove(machine.onC("backgrnd.lst"));
    const std::string listBefore = machine.list();
    int output = -1;
    if (c.output == Output::DevFull) {
      // Opening `/dev/full` succeeds; it is the writes that fail, with ENOSPC.
      output = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      // With the read end closed before the start, a write raises SIGPIPE, or fails with EPIPE
      // where the signal is ignored.
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      output = ends[1];
    }
    ASSERT_GE(output, 0);
    const pid_t child = startKavelo({{machine.setting(), "COMSPEC", "NO87"}, output, -1, c.pipeIgnored});
    ::close(output);
    EXPECT_EQ(exitStatusOf(child), c.status);
    // The run went on to its end: the list rewritten, the picture copied.
    if (c.status == 120) {
      EXPECT_NE(machine.list(), listBefore);
      EXPECT_TRUE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
    }
  }
}

}  // namespace
}  // namespace kavelo::testing
