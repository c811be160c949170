// SPDX-License-Identifier: MIT
// Every way out of a run of the built kavelo on a real terminal (a tmux
// pane): the report as the screen shows it, the key prompt, and a terminal
// given back clean: cursor shown, colours reset, the shell's prompt on the
// line below the last one printed.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"
#include "support/waiting_command.h"

namespace kavelo {
namespace {

using testing::SampleMachine;
using testing::keyPromptLine;
using testing::TerminalRun;
using testing::TmuxPane;

const std::string reportLine = "File not found in line No line number in module KAVELO   at address 0B2A:03C5";
// Below the screen, once the terminal is given back: the word on standard
// error after a run that found no list.
const std::string hintLine = "kavelo: man kavelo tells how to put your pictures and their list there";

// The shell's prompt where a clean end leaves it: in default colours, with
// the cursor shown after it, on the row below the last row with text. A run
// that died by a signal has the shell's report of it ("Terminated") on a
// row of its own between them.
void expectTerminalGivenBack(const TmuxPane& pane, const std::string& lastLine, const std::string& shellReport = "") {
  const TmuxPane::Cursor cursor = pane.cursor();
  const std::vector<std::string> rows = pane.rows();
  EXPECT_TRUE(cursor.visible);
  ASSERT_GE(cursor.row, 1);
  ASSERT_LT(cursor.row, pane.size().rows);
  EXPECT_EQ(rows[static_cast<std::size_t>(cursor.row)], "$");
  EXPECT_EQ(cursor.column, 2);
  const int reportRows = shellReport.empty() ? 0 : 1;
  ASSERT_GE(cursor.row, 1 + reportRows);
  if (reportRows != 0) {
    EXPECT_EQ(rows[static_cast<std::size_t>(cursor.row - 1)], shellReport);
  }
  EXPECT_NE(rows[static_cast<std::size_t>(cursor.row - 1 - reportRows)].find(lastLine), std::string::npos)
      << rows[static_cast<std::size_t>(cursor.row - 1 - reportRows)];
  EXPECT_TRUE(pane.rowWithColours(cursor.row).starts_with("$ ")) << pane.rowWithColours(cursor.row);
}

class FrameTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    pane_.emplace();
    ASSERT_TRUE(pane_->ready());
  }
  TmuxPane& pane() { return *pane_; }

 private:
  std::optional<TmuxPane> pane_;
};

TEST_F(FrameTerminalTest, MissingListReportShowsOnTheScreenAndWaitsForAKey) {
  SampleMachine machine;
  std::filesystem::remove(machine.onC("backgrnd.lst"));
  TerminalRun run(pane(), {machine.setting()}, "");
  ASSERT_TRUE(pane().waitForText(keyPromptLine));
  const std::vector<std::string> expected = {
      "",
      "",
      "          KAVELO: Windows-achtergrond-verwissel-programma",
      "          Versie twee-en-een-half",
      "",
      "",
      reportLine,
      "",
      keyPromptLine,
  };
  std::vector<std::string> rows = pane().rows();
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 9), expected);
  // Nothing ends the wait but a key.
  EXPECT_FALSE(run.status(std::chrono::seconds(2)));
  run.pressKeyAtPrompt();
  EXPECT_EQ(run.status(), 53);
  expectTerminalGivenBack(pane(), hintLine);
  rows = pane().rows();
  EXPECT_EQ(rows[9].rfind("kavelo: the list ", 0), 0U) << rows[9];
}

// The screen is the run's until the key: the word on a mistake in the list
// comes after it, below the screen, once the terminal is given back.
TEST_F(FrameTerminalTest, HintOnAListMistakeFollowsTheKeyPrompt) {
  SampleMachine machine;
  machine.setList("");
  TerminalRun run(pane(), {machine.setting()}, "");
  ASSERT_TRUE(pane().waitForText(keyPromptLine));
  const auto joined = [&] {
    std::string text;
    for (const std::string& row : pane().rows()) text += row;
    return text;
  };
  const std::string hintEnd = "kavelo --update-list fills it from the pictures in c/windows";
  EXPECT_EQ(joined().find("kavelo:"), std::string::npos) << joined();
  run.pressKeyAtPrompt();
  EXPECT_EQ(run.status(), 62);
  EXPECT_TRUE(testing::waitUntil([&] { return joined().find(hintEnd) != std::string::npos; })) << joined();
  const std::string after = joined();
  EXPECT_LT(after.find(keyPromptLine), after.find(hintEnd)) << after;
}

TEST_F(FrameTerminalTest, NoKeyPromptWhenInputOrOutputIsRedirected) {
  enum class Redirected { Input, Output };
  struct Case {
    const char* name;
    Redirected redirected;
  };
  const std::vector<Case> cases = {
      {"input from a file", Redirected::Input},
      {"output to a file", Redirected::Output},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane session;
    ASSERT_TRUE(session.ready());
    SampleMachine machine;
    std::filesystem::remove(machine.onC("backgrnd.lst"));
    testing::TemporaryFolder here;
    const std::filesystem::path output = here.path() / "output";
    TerminalRun run(session, {machine.setting()},
                    c.redirected == Redirected::Input ? "< /dev/null" : "> '" + output.string() + "'");
    EXPECT_EQ(run.status(), 53);
    for (const std::string& row : session.rows()) EXPECT_EQ(row.find(keyPromptLine), std::string::npos) << row;
    if (c.redirected == Redirected::Input) {
      expectTerminalGivenBack(session, hintLine);
      continue;
    }
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(output),
              "\r\n\r\n          KAVELO: Windows-achtergrond-verwissel-programma\r\n"
              "          Versie twee-en-een-half\r\n"
              "\r\n\r\n" +
                  reportLine + "\r\n");
    EXPECT_TRUE(session.cursor().visible);
  }
}

TEST_F(FrameTerminalTest, TerminalIsGivenBackWhateverEndsTheRun) {
  enum class Ending { ByItself, KeyAtPrompt, SignalAtPrompt, SignalInCommand };
  struct Case {
    const char* name;
    bool listMissing;
    Ending ending;
    int signal;
    int status;
    std::string lastLine;
    // The run dies by the signal that broke it off, and the shell says so.
    std::string shellReport;
  };
  const std::vector<Case> cases = {
      {"a normal end", false, Ending::ByItself, 0, 0, " seconden geduurd.....", ""},
      {"an error and a key at the prompt", true, Ending::KeyAtPrompt, 0, 53, hintLine, ""},
      {"SIGTERM while the prompt waits", true, Ending::SignalAtPrompt, SIGTERM, 143, keyPromptLine, "Terminated"},
      {"SIGTERM while a command runs", false, Ending::SignalInCommand, SIGTERM, 143, "*Break*", "Terminated"},
      {"SIGHUP while a command runs", false, Ending::SignalInCommand, SIGHUP, 129, "*Break*", "Hangup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane session;
    ASSERT_TRUE(session.ready());
    SampleMachine machine;
    if (c.listMissing) std::filesystem::remove(machine.onC("backgrnd.lst"));
    testing::WaitingCommand command;
    std::vector<std::string> settings{machine.setting()};
    if (c.ending == Ending::SignalInCommand) settings.push_back(command.setting());
    TerminalRun run(session, settings, "");
    ASSERT_TRUE(run.started());
    switch (c.ending) {
      case Ending::ByItself:
        break;
      case Ending::KeyAtPrompt:
        run.pressKeyAtPrompt();
        break;
      case Ending::SignalAtPrompt:
        run.signalAtPrompt(c.signal);
        break;
      case Ending::SignalInCommand:
        ASSERT_TRUE(testing::waitUntil([&] { return command.started(); }));
        run.signalProcess(c.signal);
        break;
    }
    EXPECT_EQ(run.status(), c.status);
    ASSERT_TRUE(testing::waitUntil([&] { return session.cursor().row >= 0 && session.rows()[static_cast<std::size_t>(session.cursor().row)] == "$"; }, std::chrono::seconds(5)));
    expectTerminalGivenBack(session, c.lastLine, c.shellReport);
    EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
  }
}

}  // namespace
}  // namespace kavelo
