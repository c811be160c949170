// SPDX-License-Identifier: MIT
// Job control and breaks at the shell's prompt, in a real terminal (a tmux
// pane): one table of (shell, output, moment, disturbance). Whatever is done
// to the run, the shell keeps its terminal; fg brings the screen back at
// once and the run's own keys; a break ends a loop around the run; a fatal
// signal leaves no command running; with the output redirected the
// terminal's Ctrl+C and Ctrl+Z act on the whole job; and TYPE stops at once.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.h"
#include "support/new_contents.h"
#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

const std::string bannerLine = "KAVELO: Windows-achtergrond-verwissel-programma";
const std::string oldPicture = "old picture";

// Screen: the run's screen in the pane. Piped: `| cat`. ToFile: `> file`.
// Dumb: TERM=dumb, plain text on the terminal. Terminal: kavelo-command
// itself, writing to the terminal.
enum class Output : std::uint8_t { Screen, Piped, ToFile, Dumb, Terminal };
// Shuffle: the run's own steps. Copy: its COPY of a large picture.
enum class Moment : std::uint8_t { KeyPrompt, Shuffle, Copy, Type };
enum class Disturbance : std::uint8_t {
  StopRunThenBg,       // kill -TSTP of the run alone, then bg
  StopJobThenBg,       // kill -TSTP of the whole job, then bg
  StopRunThenBgThenFg,
  StopRunThenFg,
  CtrlCInALoop,  // a script's loop around the run
  FatalSignal,   // SIGUSR1, no break request
  CtrlC,
  CtrlZThenFg,
};

struct Case {
  Shell shell;
  Output output;
  Moment moment;
  Disturbance disturbance;
};

char stateOf(int pid) {
  const std::optional<ProcessStat> stat = processStat(pid);
  return stat ? stat->state : '?';
}

bool gone(int pid) { return ::kill(pid, 0) != 0 || stateOf(pid) == 'Z'; }

class JobControlTmuxTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    machine.setList(std::vector<std::string>{"big.jpg"});
    writeFile(windows() / "temp.jpg", oldPicture);
    writeFile(windows() / "big.jpg", oldPicture + " no more");
  }

  std::filesystem::path windows() const { return machine.onC("windows"); }
  static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The picture the run copies: a hole, so it takes no room until copied,
  // and copied as data (the run starts under dense-copy), so it lasts.
  void makePicture(std::uintmax_t bytes) const {
    writeFile(windows() / "big.jpg", "");
    std::filesystem::resize_file(windows() / "big.jpg", bytes);
  }
  std::string picture() const { return machine.read(windows() / "temp.jpg"); }
  std::uintmax_t pictureSize() const {
    std::error_code ignored;
    return std::filesystem::file_size(windows() / "temp.jpg", ignored);
  }
  bool copyUnderWay() const {
    return waitUntil([&] { return anyProcessWritesNewContentsIn(windows()); }, 30s, 5ms);
  }

  // kavelo as the shell starts it, its process id noted first. Its status
  // follows on a line of its own, unless the shell gives up the line for a
  // break (as it does for a job that died by Ctrl+C).
  std::string runCommand(Output output) const {
    std::string environment = "env -u COMSPEC -u NO87 " + shellQuoted(machine.setting());
    if (output == Output::Dumb) environment += " TERM=dumb";
    std::string line = "sh -c " + shellQuoted("echo $$ > " + shellQuoted(pidFile().string()) + "; exec " +
                                              environment + " " + shellQuoted(KAVELO_DENSE_COPY) + " " +
                                              shellQuoted(KAVELO_BINARY));
    if (output == Output::Piped) line += " | cat";
    if (output == Output::ToFile) line += " > " + shellQuoted((here.path() / "output").string());
    return line;
  }
  std::filesystem::path pidFile() const { return here.path() / "pid"; }
  int runPid() const {
    int pid = 0;
    std::ifstream(pidFile()) >> pid;
    return pid;
  }
  bool runStarted() const {
    return waitUntil([&] { return runPid() > 0; });
  }

  // The shell answers a command, and the terminal's front is its own.
  static void expectShellOwnsTerminal(const TmuxPane& pane) {
    pane.typeLine("[ \"$(cut -d' ' -f8 /proc/$$/stat)\" = \"$$\" ] && echo OWNS-IT-$((40+2))");
    EXPECT_TRUE(pane.waitForText("OWNS-IT-42", 10s)) << shown(pane.rows());
  }

  void stopAndSendToTheBackground(const TmuxPane& pane, Disturbance disturbance) const {
    const int pid = runPid();
    ASSERT_GT(pid, 0);
    ::kill(disturbance == Disturbance::StopJobThenBg ? -::getpgid(pid) : pid, SIGTSTP);
    ASSERT_TRUE(pane.waitForText("Stopped", 10s)) << shown(pane.rows());
    pane.typeLine("bg");
  }

  // The screen comes back once fg has been typed, within a second and a
  // half of the shell taking the line: on a busy machine the shell and the
  // pane take their time too. A screen that waited for the COPY's end or
  // for a key would take far longer.
  static void expectScreenBackSoonAfterFg(const TmuxPane& pane, const std::string& text) {
    pane.typeLine("fg");
    ASSERT_TRUE(waitUntil([&] { return anyRowHas(pane.rows(), "$ fg") || anyRowHas(pane.rows(), bannerLine); }, 10s));
    const auto typed = std::chrono::steady_clock::now();
    const bool back = waitUntil(
        [&] {
          const TmuxPane::Rows rows = pane.rows();
          return rows[2].find(bannerLine) != std::string::npos && anyRowHas(rows, text) && !anyRowHas(rows, "$ fg");
        },
        10s, 5ms);
    ASSERT_TRUE(back) << shown(pane.rows());
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1500ms) << "the screen came back late after fg";
  }

  SampleMachine machine;
  TemporaryFolder here;
};

TEST_P(JobControlTmuxTest, TheShellKeepsItsTerminalAndTheRunActsOnWhatIsDoneToIt) {
  const Case& c = GetParam();
  std::optional<TmuxPane> pane;
  openShellPane(pane, c.shell);
  const std::string statusLine = "; echo STATUS=$?";

  switch (c.disturbance) {
    case Disturbance::StopRunThenBg:
    case Disturbance::StopJobThenBg: {
      makePicture(std::uintmax_t{1} << 30);
      pane->typeLine(runCommand(c.output));
      ASSERT_TRUE(runStarted());
      ASSERT_TRUE(copyUnderWay());
      stopAndSendToTheBackground(*pane, c.disturbance);
      // The run goes on in the background to its end.
      ASSERT_TRUE(waitUntil([&] { return gone(runPid()); }, 60s)) << shown(pane->rows());
      EXPECT_EQ(pictureSize(), std::uintmax_t{1} << 30);
      expectShellOwnsTerminal(*pane);
      break;
    }
    case Disturbance::StopRunThenBgThenFg: {
      if (c.moment == Moment::Copy) {
        makePicture(std::uintmax_t{1} << 30);
        pane->typeLine(runCommand(c.output));
        ASSERT_TRUE(runStarted());
        ASSERT_TRUE(copyUnderWay());
        stopAndSendToTheBackground(*pane, c.disturbance);
        // The COPY ends in the background; the run waits before it draws
        // its end, stopped as a job that wants its terminal.
        ASSERT_TRUE(waitUntil([&] { return pictureSize() == std::uintmax_t{1} << 30; }, 60s));
        EXPECT_TRUE(waitUntil([&] { return stateOf(runPid()) == 'T'; }, 10s)) << shown(pane->rows());
        expectShellOwnsTerminal(*pane);
        expectScreenBackSoonAfterFg(*pane, "Achtergrond wordt: big.jpg");
        EXPECT_TRUE(pane->waitForText("seconden geduurd", 10s)) << shown(pane->rows());
        EXPECT_TRUE(waitUntil([&] { return gone(runPid()); }, 10s)) << shown(pane->rows());
        break;
      }
      std::filesystem::remove(machine.onC("backgrnd.lst"));
      pane->typeLine(runCommand(c.output));
      ASSERT_TRUE(pane->waitForText(keyPromptLine));
      std::this_thread::sleep_for(500ms);  // past the prompt's first moments
      stopAndSendToTheBackground(*pane, c.disturbance);
      pane->typeLine("echo SHELL-HAS-IT");
      ASSERT_TRUE(pane->waitForText("SHELL-HAS-IT", 10s));
      expectScreenBackSoonAfterFg(*pane, keyPromptLine);
      // The run's own keys: one key answers, without Enter.
      pane->press("x");
      EXPECT_TRUE(waitUntil([&] { return gone(runPid()); }, 10s)) << shown(pane->rows());
      break;
    }
    case Disturbance::StopRunThenFg: {
      const std::uintmax_t pictureBytes = std::uintmax_t{8} << 30;
      makePicture(pictureBytes);
      // A stopped job's status is the stop's (148): its end is watched here.
      pane->typeLine(runCommand(c.output));
      ASSERT_TRUE(runStarted());
      ASSERT_TRUE(copyUnderWay());
      const int pid = runPid();
      ASSERT_GT(pid, 0);
      ::kill(pid, SIGTSTP);
      ASSERT_TRUE(pane->waitForText("Stopped", 10s)) << shown(pane->rows());
      // The COPY prints nothing until it ends.
      expectScreenBackSoonAfterFg(*pane, "Achtergrond wordt: big.jpg");
      // Only the run was stopped: on a busy machine its COPY may have gone
      // on to its end by now, and then the picture is the whole new one.
      const bool copyStillUnderWay = anyProcessWritesNewContentsIn(windows());
      pane->press("C-c");
      EXPECT_TRUE(waitUntil([&] { return gone(runPid()); }, 30s)) << shown(pane->rows());
      EXPECT_TRUE(pane->waitForText("seconden geduurd", 10s)) << shown(pane->rows());
      if (copyStillUnderWay) {
        EXPECT_EQ(picture(), oldPicture);
      } else {
        EXPECT_EQ(pictureSize(), pictureBytes);
      }
      break;
    }
    case Disturbance::CtrlCInALoop: {
      const std::filesystem::path loop = here.path() / "loop";
      std::ofstream(loop) << "while :; do " << runCommand(c.output) << "; echo ROUND; done\n";
      if (c.moment == Moment::Copy) makePicture(std::uintmax_t{8} << 30);
      // Every run stops at the key prompt: "File not found".
      if (c.moment == Moment::KeyPrompt) std::filesystem::remove(machine.onC("backgrnd.lst"));
      const std::string startLoop = std::string(nameOf(c.shell)) + " " + shellQuoted(loop.string());
      pane->typeLine(startLoop);
      if (c.moment == Moment::Copy) {
        // On the screen the key breaks the COPY off, the run shows its
        // time, and the job then ends by SIGINT.
        ASSERT_TRUE(copyUnderWay());
        pane->press("C-c");
      } else if (c.moment == Moment::KeyPrompt) {
        // The key answers the prompt, and the job ends by SIGINT.
        ASSERT_TRUE(pane->waitForText(keyPromptLine, 30s));
        std::this_thread::sleep_for(500ms);  // past the prompt's first moments
        pane->press("C-c");
      } else {
        // Ctrl+C breaks the run off only before one of its steps. One that
        // came only once the shuffle was over (a run that began late in its
        // second is over in a few milliseconds) ends the job by its signal
        // with no break to show: the loop is over then, and the next round
        // starts it again on a cleared screen.
        bool broken = false;
        for (int round = 0; round < 5 && !broken; ++round) {
          ASSERT_TRUE(waitUntil([&] { return pane->rows()[2].find(bannerLine) != std::string::npos; }, 30s, 5ms));
          pane->press("C-c");
          broken = pane->waitForText("*Break*", 3s);
          if (!broken && pane->waitForShellInFront(1s)) pane->typeLine("printf '\\033[H\\033[2J'; " + startLoop);
        }
        ASSERT_TRUE(broken) << shown(pane->rows());
        ASSERT_TRUE(pane->waitForText(keyPromptLine, 10s));
        std::this_thread::sleep_for(500ms);  // past the prompt's first moments
        pane->press("x");
      }
      // Not a round more: the shell has the terminal back, and what is
      // typed now is its own.
      ASSERT_TRUE(pane->waitForShellInFront(10s)) << shown(pane->rows());
      pane->typeLine("echo ANSWER-$((6*7))");
      EXPECT_TRUE(pane->waitForText("ANSWER-42", 10s)) << shown(pane->rows());
      EXPECT_FALSE(anyRowHas(pane->rows(), "ROUND")) << shown(pane->rows());
      if (c.moment == Moment::Copy) {
        EXPECT_EQ(picture(), oldPicture);
      }
      break;
    }
    case Disturbance::FatalSignal: {
      makePicture(std::uintmax_t{8} << 30);
      pane->typeLine(runCommand(c.output) + statusLine);
      ASSERT_TRUE(runStarted());
      ASSERT_TRUE(copyUnderWay());
      const int pid = runPid();
      const std::vector<int> commands = childrenOf(pid);
      ASSERT_FALSE(commands.empty());
      ::kill(pid, SIGUSR1);
      ASSERT_TRUE(waitUntil([&] { return gone(pid); }, 10s));
      std::this_thread::sleep_for(1s);
      for (int command : commands) EXPECT_TRUE(gone(command)) << command;
      EXPECT_FALSE(anyProcessWritesNewContentsIn(windows()));
      EXPECT_EQ(picture(), oldPicture);
      break;
    }
    case Disturbance::CtrlC: {
      if (c.moment == Moment::Type) {
        // A text file far longer than the terminal shows in a moment.
        {
          std::ofstream text(machine.onC("long.txt"), std::ios::binary);
          const std::string line(78, 'x');
          for (int i = 0; i < (64 << 20) / 80; ++i) text << line << "\r\n";
        }
        const std::string typeLine = "sh -c " + shellQuoted("echo $$ > " + shellQuoted(pidFile().string()) +
                                                            "; exec env " + shellQuoted(machine.setting()) + " " +
                                                            shellQuoted(KAVELO_COMMAND_BINARY) + " '/C TYPE LONG.TXT'");
        // The status on a line of its own: TYPE stops in the middle of one.
        pane->typeLine("sh -c " + shellQuoted("trap : INT; " + typeLine + "; printf '\\nENDED-%s\\n' $?"));
        ASSERT_TRUE(runStarted());
        ASSERT_TRUE(pane->waitForText(std::string(78, 'x'), 30s));
        std::this_thread::sleep_for(200ms);
        const int pid = runPid();
        const auto pressed = std::chrono::steady_clock::now();
        pane->press("C-c");
        // The end of the process, not of the pane's drawing: that is as
        // slow as a busy machine makes it.
        ASSERT_TRUE(waitUntil([&] { return gone(pid); }, 30s, 5ms)) << shown(pane->rows());
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 500ms) << "TYPE went on after Ctrl+C";
        EXPECT_TRUE(pane->waitForText("ENDED-130", 30s)) << shown(pane->rows());
        break;
      }
      makePicture(std::uintmax_t{8} << 30);
      // The shell that notes the status takes the terminal's Ctrl+C too.
      pane->typeLine("sh -c " + shellQuoted("trap : INT; " + runCommand(c.output) + statusLine));
      ASSERT_TRUE(runStarted());
      ASSERT_TRUE(copyUnderWay());
      pane->press("C-c");
      EXPECT_TRUE(pane->waitForText("STATUS=130", 30s)) << shown(pane->rows());
      EXPECT_EQ(picture(), oldPicture);
      EXPECT_FALSE(anyProcessWritesNewContentsIn(windows()));
      break;
    }
    case Disturbance::CtrlZThenFg: {
      makePicture(std::uintmax_t{1} << 30);
      pane->typeLine(runCommand(c.output));
      ASSERT_TRUE(runStarted());
      ASSERT_TRUE(copyUnderWay());
      const int pid = runPid();
      const std::vector<int> commands = childrenOf(pid);
      ASSERT_FALSE(commands.empty());
      pane->press("C-z");
      ASSERT_TRUE(pane->waitForText("Stopped", 10s)) << shown(pane->rows());
      // The whole job: the run and its COPY.
      EXPECT_TRUE(waitUntil([&] { return stateOf(pid) == 'T' && stateOf(commands.front()) == 'T'; }, 30s));
      EXPECT_NE(pictureSize(), std::uintmax_t{1} << 30);
      pane->typeLine("fg");
      EXPECT_TRUE(waitUntil([&] { return gone(pid); }, 60s)) << shown(pane->rows());
      EXPECT_EQ(pictureSize(), std::uintmax_t{1} << 30);
      expectShellOwnsTerminal(*pane);
      break;
    }
  }
}

// clang-format off
const Case cases[] = {
    // The shell keeps its terminal when a run that handed it to its COPY
    // is stopped and goes on in the background.
    {Shell::Sh,   Output::Dumb,   Moment::Copy, Disturbance::StopRunThenBg},
    {Shell::Bash, Output::Dumb,   Moment::Copy, Disturbance::StopRunThenBg},
    {Shell::Mksh, Output::Dumb,   Moment::Copy, Disturbance::StopRunThenBg},
    {Shell::Bash, Output::Piped,  Moment::Copy, Disturbance::StopJobThenBg},
    {Shell::Mksh, Output::Piped,  Moment::Copy, Disturbance::StopJobThenBg},
    // fg brings the screen back at once, with the run's keys.
    {Shell::Sh,   Output::Screen, Moment::KeyPrompt, Disturbance::StopRunThenBgThenFg},
    {Shell::Bash, Output::Screen, Moment::KeyPrompt, Disturbance::StopRunThenBgThenFg},
    {Shell::Sh,   Output::Screen, Moment::Copy, Disturbance::StopRunThenBgThenFg},
    {Shell::Mksh, Output::Screen, Moment::Copy, Disturbance::StopRunThenBgThenFg},
    {Shell::Sh,   Output::Screen, Moment::Copy, Disturbance::StopRunThenFg},
    {Shell::Bash, Output::Screen, Moment::Copy, Disturbance::StopRunThenFg},
    // One Ctrl+C ends a script's loop around the run.
    {Shell::Sh,   Output::Screen, Moment::Shuffle, Disturbance::CtrlCInALoop},
    {Shell::Bash, Output::Screen, Moment::Shuffle, Disturbance::CtrlCInALoop},
    {Shell::Sh,   Output::ToFile, Moment::Copy, Disturbance::CtrlCInALoop},
    {Shell::Bash, Output::ToFile, Moment::Copy, Disturbance::CtrlCInALoop},
    // ... also at the key prompt of a run that stops there, and during a
    // COPY on the screen, which the key breaks off first.
    {Shell::Sh,   Output::Screen, Moment::KeyPrompt, Disturbance::CtrlCInALoop},
    {Shell::Bash, Output::Screen, Moment::KeyPrompt, Disturbance::CtrlCInALoop},
    {Shell::Zsh,  Output::Screen, Moment::KeyPrompt, Disturbance::CtrlCInALoop},
    {Shell::Mksh, Output::Screen, Moment::KeyPrompt, Disturbance::CtrlCInALoop},
    {Shell::Sh,   Output::Screen, Moment::Copy, Disturbance::CtrlCInALoop},
    {Shell::Bash, Output::Screen, Moment::Copy, Disturbance::CtrlCInALoop},
    {Shell::Zsh,  Output::Screen, Moment::Copy, Disturbance::CtrlCInALoop},
    // A fatal signal leaves no command behind.
    {Shell::Sh,   Output::ToFile, Moment::Copy, Disturbance::FatalSignal},
    {Shell::Bash, Output::Piped,  Moment::Copy, Disturbance::FatalSignal},
    {Shell::Sh,   Output::Screen, Moment::Copy, Disturbance::FatalSignal},
    // With the output redirected the terminal's keys act on the whole job.
    {Shell::Sh,   Output::ToFile, Moment::Copy, Disturbance::CtrlC},
    {Shell::Bash, Output::Dumb,   Moment::Copy, Disturbance::CtrlC},
    {Shell::Sh,   Output::ToFile, Moment::Copy, Disturbance::CtrlZThenFg},
    {Shell::Bash, Output::Dumb,   Moment::Copy, Disturbance::CtrlZThenFg},
    // TYPE stops at once.
    {Shell::Sh,   Output::Terminal, Moment::Type, Disturbance::CtrlC},
    {Shell::Bash, Output::Terminal, Moment::Type, Disturbance::CtrlC},
};
// clang-format on

std::string nameOfCase(const ::testing::TestParamInfo<Case>& info) {
  constexpr const char* outputs[] = {"Screen", "Piped", "ToFile", "Dumb", "Terminal"};
  constexpr const char* moments[] = {"KeyPrompt", "Shuffle", "Copy", "Type"};
  constexpr const char* disturbances[] = {"StopRunThenBg", "StopJobThenBg", "StopRunThenBgThenFg", "StopRunThenFg",
                                          "CtrlCInALoop",  "FatalSignal",   "CtrlC",               "CtrlZThenFg"};
  const Case& c = info.param;
  return std::string(nameOf(c.shell)) + "_" + outputs[static_cast<int>(c.output)] + "_" +
         moments[static_cast<int>(c.moment)] + "_" + disturbances[static_cast<int>(c.disturbance)];
}

INSTANTIATE_TEST_SUITE_P(Cases, JobControlTmuxTest, ::testing::ValuesIn(cases), nameOfCase);

}  // namespace
}  // namespace kavelo::testing
