// SPDX-License-Identifier: MIT
// The built kavelo in a real 80x25 terminal: the commands' own output on
// the screen between the run's reports, the screen scrolled under it, and
// the user's keys reaching a command that reads them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using Rows = TmuxPane::Rows;

// An interpreter of the test's own: /bin/sh with this body, $1 being the
// command tail.
std::filesystem::path writeInterpreter(const SampleMachine& machine, const std::string& body) {
  std::filesystem::path script = machine.root() / "interpreter.sh";
  std::ofstream(script) << "#!/bin/sh\n" << body;
  ::chmod(script.c_str(), 0755);
  return script;
}

// Prints "<command word> 1" to "<command word> 14", each line ended by
// CR LF unless `lastLineEnd` is empty.
std::string fourteenLines(const std::string& lastLineEnd) {
  return "set -- $1\n"
         "i=1\n"
         "while [ $i -lt 14 ]; do printf '%s %s\\r\\n' \"$2\" $i; i=$((i+1)); done\n"
         "printf '%s 14" + lastLineEnd + "' \"$2\"\n";
}

// kavelo on the machine in a pane of its own; the exit status goes to a
// file, so the test knows when the run is over.
enum class Output : std::uint8_t { Screen, Redirected };

class ScreenRun {
 public:
  ScreenRun(const SampleMachine& machine, const std::vector<std::string>& settings, Output output = Output::Screen)
      : status_(machine.root() / "exit-status"),
        output_(output == Output::Redirected ? machine.root() / "output" : std::filesystem::path()),
        pane_(command(machine, settings)) {}

  // Waits for the end of the run.
  void awaitEnd() const {
    waitUntil([this] { return std::filesystem::exists(status_); }, std::chrono::seconds(60));
  }
  // What the run wrote to its redirected output so far.
  std::string output() const { return TemporaryMachine::readHostFile(output_); }

  // Waits for the end of the run: the screen as it left it.
  Rows finalRows() const {
    awaitEnd();
    return pane_.rowsWhenShowing("seconden geduurd", std::chrono::seconds(10));
  }
  std::string exitStatus() const {
    std::ifstream in(status_);
    std::string status;
    std::getline(in, status);
    return status;
  }
  const TmuxPane& pane() const { return pane_; }

 private:
  std::string command(const SampleMachine& machine, const std::vector<std::string>& settings) const {
    // The terminal's Ctrl+C reaches the shell as well: it notes the status
    // all the same.
    std::string line = "trap : INT; env -u COMSPEC -u NO87 " + shellQuoted(machine.setting());
    for (const std::string& setting : settings) line += " " + shellQuoted(setting);
    line += " " + shellQuoted(KAVELO_BINARY);
    if (!output_.empty()) line += " > " + shellQuoted(output_.string());
    line += "; echo $? > " + shellQuoted(status_.string());
    return line;
  }

  std::filesystem::path status_;
  std::filesystem::path output_;
  TmuxPane pane_;
};

std::string row(const Rows& rows, int number) {
  return number >= 1 && static_cast<std::size_t>(number) <= rows.size() ? rows[static_cast<std::size_t>(number - 1)] : "<none>";
}

std::string shown(const Rows& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return text;
}

// What the screen must show from a row on; a row ending in "..." only has
// to start with the text before it.
void expectRows(const Rows& rows, int first, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int number = first + static_cast<int>(i);
    const std::string& want = expected[i];
    if (want.ends_with("...")) {
      EXPECT_TRUE(row(rows, number).starts_with(want.substr(0, want.size() - 3)))
          << "row " << number << "\n" << shown(rows);
      continue;
    }
    EXPECT_EQ(row(rows, number), want) << "row " << number << "\n" << shown(rows);
  }
}

std::vector<std::string> numbered(const std::string& word, int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back(word + " " + std::to_string(i));
  return lines;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class CommandsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(CommandsScreenTest, CommandOutputShowsBetweenTheReportsAndTheTimeFollowsOnTheNextLine) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> fromRowNine;
  };
  const std::vector<Case> cases = {
      {"sample machine",
       {},
       {"Achtergrond wordt: ...", "", "        1 file(s) copied", "Het proces heeft  ...", ""}},
      {"NO87 set",
       {"NO87=geen"},
       {"Achtergrond wordt: ...", "", "geen", "        1 file(s) copied", "geen", "Het proces heeft  ...", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    ScreenRun run(machine, c.settings);
    Rows rows = run.finalRows();
    EXPECT_EQ(run.exitStatus(), "0");
    ASSERT_EQ(rows.size(), 25u) << shown(rows);
    expectRows(rows, 9, c.fromRowNine);
    EXPECT_TRUE(row(rows, 7 + static_cast<int>(c.fromRowNine.size())).ends_with("seconden geduurd....."))
        << shown(rows);
  }
}

TEST_F(CommandsScreenTest, OutputReachingTheLastRowScrollsTheScreen) {
  struct Case {
    const char* name;
    std::string lastLineEnd;
    std::vector<std::string> screen;
  };
  const std::vector<Case> cases = {
      // Each command's last line end takes the cursor to the last row, so
      // the run goes on one row up, the last row staying blank.
      {"lines ended",
       "\\r\\n",
       joined({numbered("cd", 7, 14), numbered("copy", 1, 14), {"Het proces heeft  ...", "", ""}})},
      // The second command ends on the last row itself: that row keeps
      // its text, and the run goes on above it.
      {"last line not ended",
       "",
       joined({numbered("cd", 5, 13), {"cd 14copy 1"}, numbered("copy", 2, 13),
               {"Het proces heeft  ...", "", "copy 14"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    std::filesystem::path interpreter = writeInterpreter(machine, fourteenLines(c.lastLineEnd));
    ScreenRun run(machine, {"COMSPEC=" + interpreter.string()});
    Rows rows = run.finalRows();
    EXPECT_EQ(run.exitStatus(), "0");
    ASSERT_EQ(rows.size(), 25u) << shown(rows);
    expectRows(rows, 1, c.screen);
  }
}

TEST_F(CommandsScreenTest, KeysTypedDuringACommandReachIt) {
  SampleMachine machine;
  std::filesystem::path interpreter =
      writeInterpreter(machine, "printf 'vraag? '\nread answer\nprintf 'antwoord: %s\\r\\n' \"$answer\"\n");
  ScreenRun run(machine, {"COMSPEC=" + interpreter.string()});
  auto asked = [](int times) {
    return [times](const Rows& rows) {
      int count = 0;
      for (const std::string& line : rows) count += line.starts_with("vraag? ") || line == "vraag?" ? 1 : 0;
      return count == times;
    };
  };
  run.pane().rowsWhen(asked(1));
  run.pane().typeLine("ja");
  run.pane().rowsWhen(asked(2));
  run.pane().typeLine("nee");
  Rows rows = run.finalRows();
  EXPECT_EQ(run.exitStatus(), "0");
  // Nothing echoes the keys but the program itself, as under DOS, and this
  // one does not: its answer follows the question on the same row.
  expectRows(rows, 11, {"vraag? antwoord: ja", "vraag? antwoord: nee", "Het proces heeft  ..."});
}

// On the screen Ctrl+C is the command's key; with the output redirected the
// command is part of the run's job, and the terminal's Ctrl+C breaks the
// run off.
TEST_F(CommandsScreenTest, CtrlCTypedDuringACommandEndsTheCommandOnTheScreenAndTheRunWhenRedirected) {
  // The first command waits until it is interrupted; the second does not.
  const std::string body =
      "case \"$1\" in \"/C cd\"*) printf 'begin\\r\\n'; sleep 60;; esac\n"
      "printf 'klaar\\r\\n'\n";
  struct Case {
    const char* name;
    Output output;
    const char* status;
    bool runGoesOn;
  };
  const std::vector<Case> cases = {
      // The run goes on to its end, and the job then ends by SIGINT.
      {"on the screen", Output::Screen, "130", true},
      {"output redirected", Output::Redirected, "130", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    std::filesystem::path interpreter = writeInterpreter(machine, body);
    ScreenRun run(machine, {"COMSPEC=" + interpreter.string()}, c.output);
    auto begun = [&run, &c] {
      if (c.output == Output::Screen) return run.pane().rowsWhenShowing("begin").size() == 25u;
      return waitUntil([&run] { return run.output().find("begin") != std::string::npos; }, std::chrono::seconds(60));
    };
    ASSERT_TRUE(begun());
    run.pane().press("C-c");
    run.awaitEnd();
    EXPECT_EQ(run.exitStatus(), c.status);
    std::string shownText;
    if (c.output == Output::Screen) {
      for (const std::string& line : run.finalRows()) shownText += line + "\n";
    } else {
      shownText = run.output();
    }
    if (!c.runGoesOn) {
      EXPECT_NE(shownText.find("*Break*", shownText.find("begin")), std::string::npos) << shownText;
      EXPECT_EQ(shownText.find("klaar"), std::string::npos) << shownText;
      continue;
    }
    EXPECT_EQ(shownText.find("*Break*"), std::string::npos) << shownText;
    const std::size_t begin = shownText.find("begin");
    const std::size_t done = shownText.find("klaar", begin);
    const std::size_t time = shownText.find("Het proces heeft", begin);
    EXPECT_NE(begin, std::string::npos) << shownText;
    EXPECT_NE(done, std::string::npos) << shownText;
    EXPECT_NE(time, std::string::npos) << shownText;
    EXPECT_LT(done, time) << shownText;
  }
}

}  // namespace
}  // namespace kavelo::testing
