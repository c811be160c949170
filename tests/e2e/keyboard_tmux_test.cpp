// SPDX-License-Identifier: MIT
// The break, pause and printer-echo keys in a real terminal: the built
// kavelo in a tmux pane on a copy of the sample machine, keys sent as a user
// types them.
//
// A key meant for the shuffle must arrive while it runs, and the shuffle
// ends at the next whole second. The tests send such a key as soon as the
// banner shows and start over when the run was past the shuffle by then.
// Keys that must be there before the run begins are typed while the shell
// holds the terminal without line editing, and are left waiting for it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr int attempts = 5;
const std::string bannerLine = "Versie twee-en-een-half";
const std::string promptText = "Hit any key to return to system";
const std::string lastLine = "Het proces heeft";

int rowWith(const std::vector<std::string>& rows, const std::string& text) {
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
  return -1;
}

std::string shown(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

class KeyboardTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    // The sample's names over and over: 500 lines to read and write.
    const std::vector<std::string> names = crLfSplit(machine.list());
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < 500; ++i) list.push_back(names[i % names.size()]);
  }

  std::string kavelo() const { return machine.setting() + " " + KAVELO_BINARY; }
  // The run in the shell of the pane, its exit status shown after it. A
  // stray Ctrl+S must not stop the pane's output when it reaches the shell.
  // A break ends the run by SIGINT, which reaches its job as the terminal's
  // Ctrl+C would: the shell that shows the status keeps going.
  std::string runLine() const {
    return "stty -ixon; sh -c " + shellQuoted("trap : INT; " + kavelo() + "; echo STATUS=$?");
  }
  // The shell takes one key and leaves whatever was typed with it waiting
  // for the run; the pane shows READY once the terminal is set for that.
  std::string runLineAfterOneKey() const {
    return "stty -icanon -isig -ixon -echo; echo RE\"\"ADY; dd bs=1 count=1 >/dev/null 2>&1; " + kavelo() +
           "; echo STATUS=$?";
  }
  // Types `keys` to be waiting when the run begins.
  static void startWithKeysWaiting(const TmuxPane& pane, const std::string& keys) {
    ASSERT_TRUE(pane.waitForText("READY", 10s));
    pane.press("g" + keys);
  }

  // Answers the key prompt once it waits; a key in its first moments is
  // discarded, so a key that went unanswered is sent again.
  static bool answerPrompt(const TmuxPane& pane) {
    for (int press = 0; press < 3; ++press) {
      std::this_thread::sleep_for(400ms);
      pane.press("x");
      if (pane.waitForText("STATUS=", 5s)) return true;
    }
    return false;
  }

  // A clean terminal after the run: the cursor shown, the exit status on
  // the row after the run's last line and the shell's prompt below it.
  // A run that died by a signal has the shell's report of it
  // ("Terminated") on the row after its last.
  static void expectCleanTerminal(const TmuxPane& pane, const std::string& lastRunText,
                                  const std::string& shellReport = "") {
    std::vector<std::string> rows;
    int last = -1;
    const int reportRows = shellReport.empty() ? 0 : 1;
    const bool promptShown = waitUntil(
        [&] {
          rows = pane.rows();
          last = rowWith(rows, lastRunText);
          return last >= 0 && last + 2 + reportRows < static_cast<int>(rows.size()) &&
                 rows[static_cast<std::size_t>(last + 2 + reportRows)] == "$";
        },
        5s);
    ASSERT_TRUE(promptShown) << shown(rows);
    if (reportRows != 0) {
      EXPECT_EQ(rows[static_cast<std::size_t>(last + 1)], shellReport) << shown(rows);
    }
    EXPECT_TRUE(rows[static_cast<std::size_t>(last + 1 + reportRows)].starts_with("STATUS=")) << shown(rows);
    const TmuxPane::Cursor cursor = pane.cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, last + 2 + reportRows);
    EXPECT_EQ(cursor.column, 2);
  }

  SampleMachine machine;
  std::vector<std::string> list;
};

TEST_F(KeyboardTmuxTest, CtrlCDuringTheShuffleBreaksAfterTheCurrentLineAndKeepsTheList) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    machine.setList(list);
    const std::string before = machine.list();
    TmuxPane pane;
    ASSERT_TRUE(pane.ready());
    pane.typeLine(runLine());
    ASSERT_TRUE(pane.waitForText(bannerLine, 30s));
    pane.press("C-c");
    ASSERT_TRUE(waitUntil([&] {
      const std::vector<std::string> rows = pane.rows();
      return rowWith(rows, promptText) >= 0 || rowWith(rows, lastLine) >= 0;
    }));
    std::vector<std::string> rows = pane.rows();
    if (rowWith(rows, "Er zijn") >= 0) continue;  // the shuffle was over

    // Nothing was printed on the current line during the shuffle, so
    // "*Break*" starts it; the prompt follows on the next.
    const int banner = rowWith(rows, bannerLine);
    ASSERT_GE(banner, 0) << shown(rows);
    EXPECT_EQ(rows[static_cast<std::size_t>(banner + 1)], "") << shown(rows);
    EXPECT_EQ(rows[static_cast<std::size_t>(banner + 2)], "*Break*") << shown(rows);
    EXPECT_EQ(rows[static_cast<std::size_t>(banner + 3)], promptText) << shown(rows);

    ASSERT_TRUE(answerPrompt(pane)) << shown(pane.rows());
    rows = pane.rows();
    EXPECT_EQ(rows[static_cast<std::size_t>(banner + 4)], "STATUS=130") << shown(rows);
    EXPECT_EQ(machine.list(), before);
    expectCleanTerminal(pane, promptText);
    return;
  }
  FAIL() << "every run was past the shuffle before Ctrl+C reached it";
}

TEST_F(KeyboardTmuxTest, CtrlSPausesUntilAKeyOtherThanCtrlS) {
  machine.setList(list);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    TmuxPane pane;
    ASSERT_TRUE(pane.ready());
    pane.typeLine(runLine());
    ASSERT_TRUE(pane.waitForText(bannerLine, 30s));
    pane.press("C-s");
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> paused = pane.rows();
    if (rowWith(paused, "Er zijn") >= 0) continue;  // the shuffle was over

    // The run does not go on: the rest of its second passes and more.
    EXPECT_FALSE(pane.waitForText("Er zijn", 2s)) << shown(pane.rows());
    pane.press("C-s");
    EXPECT_FALSE(pane.waitForText("Er zijn", 1s)) << shown(pane.rows());
    EXPECT_EQ(pane.rows(), paused);

    pane.press("x");
    ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << shown(pane.rows());
    const std::vector<std::string> rows = pane.rows();
    EXPECT_GE(rowWith(rows, lastLine), 0) << shown(rows);
    EXPECT_GE(rowWith(rows, "STATUS=0"), 0) << shown(rows);
    return;
  }
  FAIL() << "every run was past the shuffle before Ctrl+S reached it";
}

TEST_F(KeyboardTmuxTest, CtrlPTwiceEchoesWhatIsPrintedBetweenThem) {
  machine.setList(list);
  const std::filesystem::path printer = machine.root() / "prn";
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::filesystem::remove(printer);
    TmuxPane pane;
    ASSERT_TRUE(pane.ready());
    pane.typeLine(runLineAfterOneKey());
    // The first Ctrl+P waits for the run: the echo is on from its start.
    startWithKeysWaiting(pane, "\x10");
    ASSERT_TRUE(pane.waitForText(bannerLine, 30s));
    pane.press("C-p");
    ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << shown(pane.rows());
    const std::string printed = machine.read(printer);
    if (printed.find("Er zijn") != std::string::npos) continue;  // the second came after the shuffle

    EXPECT_NE(printed.find("KAVELO: Windows-achtergrond-verwissel-programma\r\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(bannerLine + "\r\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(lastLine), std::string::npos) << printed;
    // The screen had it all.
    const std::vector<std::string> rows = pane.rows();
    EXPECT_GE(rowWith(rows, lastLine), 0) << shown(rows);
    EXPECT_GE(rowWith(rows, "STATUS=0"), 0) << shown(rows);
    return;
  }
  FAIL() << "every run was past the shuffle before the second Ctrl+P reached it";
}

TEST_F(KeyboardTmuxTest, KeysTypedDuringTheRunDoNotAnswerTheKeyPrompt) {
  std::filesystem::remove(machine.onC("backgrnd.lst"));
  TmuxPane pane;
  ASSERT_TRUE(pane.ready());
  pane.typeLine(runLineAfterOneKey());
  startWithKeysWaiting(pane, "abc\r ");
  ASSERT_TRUE(pane.waitForText(promptText, 30s)) << shown(pane.rows());
  EXPECT_GE(rowWith(pane.rows(), "File not found"), 0) << shown(pane.rows());
  EXPECT_FALSE(pane.waitForText("STATUS=", 1500ms)) << shown(pane.rows());
  pane.press("x");
  ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << shown(pane.rows());
  // Below the key prompt, the word on standard error about the missing list.
  expectCleanTerminal(pane, "kavelo: man kavelo tells how to put your pictures and their list there");
}

TEST_F(KeyboardTmuxTest, SignalEndsTheWaitAtTheKeyPrompt) {
  std::filesystem::remove(machine.onC("backgrnd.lst"));
  const std::filesystem::path pidFile = machine.root() / "kavelo.pid";
  TmuxPane pane;
  ASSERT_TRUE(pane.ready());
  pane.typeLine(machine.setting() + " sh -c 'echo $$ >" + pidFile.string() + "; exec \"$0\"' " + KAVELO_BINARY +
                "; echo STATUS=$?");
  ASSERT_TRUE(pane.waitForText(promptText, 30s)) << shown(pane.rows());
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(400ms);  // past the prompt's first moments
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << shown(pane.rows());
  expectCleanTerminal(pane, promptText, "Terminated");
}

}  // namespace
}  // namespace kavelo::testing
