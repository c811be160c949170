// SPDX-License-Identifier: MIT
// Every way out of a run of the built kavelo with standard input and output
// redirected: the report byte for byte, the list it leaves, the exit status.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sample_machine.h"
#include "support/small_disk.h"
#include "support/temporary_machine.h"
#include "support/wait_until.h"
#include "support/waiting_command.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

const std::string banner =
    "\r\n\r\n"
    "          KAVELO: Windows-achtergrond-verwissel-programma\r\n"
    "          Versie twee-en-een-half\r\n"
    "\r\n";
// Stands between the name of an error and its address in a report; the runs of blanks are part of
// the bytes compared.
const std::string locationText = " in line No line number in module KAVELO   at address ";
const std::string copied = "        1 file(s) copied\r\n";

// Makes two lists comparable when a run has shuffled one of them: equal results mean the same
// lines, each as often as before, in whatever order.
std::vector<std::string> sortedLines(const std::string& bytes) {
  std::vector<std::string> lines = testing::crLfSplit(bytes);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Lines are numbered from 1 and each ends in CR LF, the last one too. A trailer of "\r\n"
// therefore adds one empty line: 500 lines with it make 501.
std::string numberedList(int lines, const std::string& trailer = "") {
  std::string bytes;
  for (int i = 1; i <= lines; ++i) bytes += "achtergrond-" + std::to_string(i) + ".jpg\r\n";
  return bytes + trailer;
}

TEST(FrameRedirectedTest, MissingListIsReportedByteForByteWithoutAPrompt) {
  SampleMachine machine;
  std::filesystem::remove(machine.onC("backgrnd.lst"));
  ProcessResult result = machine.runKavelo();
  EXPECT_EQ(result.exitStatus, 53);
  // Comparing the whole output, not just its end, also proves that no key prompt follows the
  // report.
  EXPECT_EQ(result.output, banner + "\r\nFile not found" + locationText + "0B2A:03C5\r\n");
  EXPECT_FALSE(std::filesystem::exists(machine.onC("backgrnd.lst")));
  EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
}

TEST(FrameRedirectedTest, CompletedRunTellsWhetherItsCommandsWent) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    int status;
  };
  // A list of one name leaves the run no choice of picture, so the status depends only on whether
  // that file is there. A missing picture gives status 1, yet the run still reaches its closing
  // line.
  const std::vector<Case> cases = {
      {"the picture is there", {"molens.jpg"}, 0},
      {"the picture is missing", {"weg.jpg"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    machine.setList(c.list);
    ProcessResult result = machine.runKavelo();
    EXPECT_EQ(result.exitStatus, c.status) << result.output;
    // The time taken differs per run, so only the text after the number is compared.
    EXPECT_TRUE(result.output.ends_with(" seconden geduurd.....\r\n")) << result.output;
  }
}

TEST(FrameRedirectedTest, MoreThanFiveHundredLinesStopTheRunAndLeaveTheList) {
  struct Case {
    const char* name;
    std::string list;
  };
  // The empty line counts towards the limit like one with a name, so both lists hold 501 lines and
  // end the same way.
  const std::vector<Case> cases = {
      {"501 lines", numberedList(501)},
      {"500 lines and an empty one", numberedList(500, "\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    machine.setList(c.list);
    ProcessResult result = machine.runKavelo();
    EXPECT_EQ(result.exitStatus, 9);
    EXPECT_EQ(result.output, banner + "\r\nSubscript out of range" + locationText + "0B2A:04C5\r\n");
    // The list must be the same byte for byte, the empty last line included.
    EXPECT_EQ(machine.list(), c.list);
    EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
  }
}

TEST(FrameRedirectedTest, FullDiskDuringTheRewriteLeavesTheOldListComplete) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser mounts a small disk";
  testing::SmallDisk disk("1m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  SampleMachine machine(disk.path() / "machine");
  const std::string list = numberedList(400);
  machine.setList(list);
  disk.fillLeaving(0);

  ProcessResult result = machine.runKavelo();
  EXPECT_EQ(result.exitStatus, 61);
  // The first full buffer is written while step 55 writes a line.
  EXPECT_TRUE(result.output.ends_with("\r\nDisk full" + locationText + "0B2A:0ECA\r\n")) << result.output;
  EXPECT_EQ(result.output.find(copied), std::string::npos);
  EXPECT_EQ(machine.list(), list);
  for (const auto& entry : std::filesystem::directory_iterator(machine.onC("")))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kavelo")) << entry.path();
}

TEST(FrameRedirectedTest, No87ValueIsShownAtStartAndAfterEachCommand) {
  struct Case {
    const char* name;
    std::string setting;
    std::string value;  // empty: nothing shown
  };
  const std::vector<Case> cases = {
      {"set", "NO87=Geen coprocessor", "Geen coprocessor"},
      {"blank", "NO87=   ", ""},
      {"unset", "NO87", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    ProcessResult result = machine.runKavelo({c.setting});
    EXPECT_EQ(result.exitStatus, 0);
    // An empty value must leave no trace, not even a line end, so the line as a whole becomes
    // empty and the expectations below serve all cases.
    const std::string line = c.value.empty() ? "" : c.value + "\r\n";
    EXPECT_TRUE(result.output.starts_with(line + banner)) << result.output;
    // "cd" writes nothing, "copy" its count.
    EXPECT_NE(result.output.find("\r\n\r\n" + line + copied + line + "Het proces heeft "), std::string::npos)
        << result.output;
    // Shown once before the banner and once after each of the two commands, the value appears 3
    // times. The count is skipped for an empty line, which find would match at every position.
    if (!c.value.empty()) {
      std::size_t shown = 0;
      for (std::size_t at = result.output.find(line); at != std::string::npos; at = result.output.find(line, at + 1))
        ++shown;
      EXPECT_EQ(shown, 3u);
    }
  }
}

TEST(FrameRedirectedTest, SignalWhileACommandRunsEndsTheRunAsABreak) {
  struct Case {
    const char* name;
    int signal;
    int status;
  };
  // Each status is 128 plus the signal's number: 15 gives 143, 1 gives 129 and 2 gives 130.
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129},
      {"SIGINT", SIGINT, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    const std::string list = machine.list();
    testing::WaitingCommand command;
    testing::RunningProcess kavelo(KAVELO_BINARY, {{}, {machine.setting(), command.setting()}, ""});
    ASSERT_TRUE(kavelo.started());
    // The signal may go out only once the command has started. Sent sooner, it could arrive before
    // the list was rewritten, and the test would no longer show a break during a command.
    ASSERT_TRUE(testing::waitUntil([&] { return command.started(); }));
    kavelo.sendSignal(c.signal);
    ProcessResult result = kavelo.finish();
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(result.output.ends_with("\r\n\r\n*Break*")) << result.output;
    // The list was rewritten before the commands: it is the new order, whole.
    EXPECT_EQ(sortedLines(machine.list()), sortedLines(list));
    EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
  }
}

}  // namespace
}  // namespace kavelo
