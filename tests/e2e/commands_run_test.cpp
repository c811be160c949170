// SPDX-License-Identifier: MIT
// The two commands of a run carried out for real by the built kavelo and
// the interpreter its machine names, with standard output redirected: what
// they leave on the machine, what they print, and how the run ends when
// they fail or cannot start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine_state.h"
#include "support/sample_machine.h"

namespace kavelo::testing {
namespace {

// The name after "Achtergrond wordt: ".
std::string chosenName(const std::string& output) {
  const std::string label = "Achtergrond wordt: ";
  std::size_t at = output.find(label);
  if (at == std::string::npos) return "<no choice in the output>";
  at += label.size();
  // If no CR LF follows the name, npos less at is still a huge count, and substr then takes the
  // rest of the output.
  return output.substr(at, output.find("\r\n", at) - at);
}

// What the run prints from the chosen name to the time report.
std::string betweenChoiceAndTime(const std::string& output) {
  const std::string label = "Achtergrond wordt: ";
  std::size_t from = output.find(label);
  std::size_t to = output.find("Het proces heeft ");
  if (from == std::string::npos || to == std::string::npos) return "<no reports in the output>";
  // The 2 steps over the CR LF that ends the name's line. From "bos.jpg\r\n\r\n        1 file(s)
  // copied\r\nHet proces heeft " this leaves "\r\n        1 file(s) copied\r\n": the blank line
  // before the commands' output stays part of the result.
  from = output.find("\r\n", from) + 2;
  return output.substr(from, to - from);
}

bool endsWithTheTimeReport(const std::string& output) {
  const std::string last = " seconden geduurd.....\r\n";
  // The sizes are unsigned, so the length check must come first: on output shorter than the report
  // the subtraction would wrap round.
  return output.size() >= last.size() && output.compare(output.size() - last.size(), last.size(), last) == 0;
}

// An interpreter of the test's own that only notes the command tail it was
// given, one line per start.
std::filesystem::path recordingInterpreter(const SampleMachine& machine) {
  std::filesystem::path script = machine.root() / "record.sh";
  // The log is appended to, so both commands of a run stay in it, and the quoted "$1" keeps blanks
  // in the tail as they were. The stream is a temporary that closes at the end of the statement,
  // which leaves the script complete before it is started.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (machine.root() / "commands.log").string()
                        << "'\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string sortedLines(const std::string& bytes) {
  std::vector<std::string> lines = crLfSplit(bytes);
  // A last line without its CR LF is marked, so that a list cut off just before its final line end
  // does not compare equal to a whole one.
  if (!bytes.empty() && !bytes.ends_with("\r\n")) lines.back() = "<unended> " + lines.back();
  // Sorting takes out the order, which the shuffle changes. Duplicates stay, so a lost or doubled
  // entry still shows in a comparison.
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

TEST(CommandsRunTest, RunChangesTheDirectoryOfCAndCopiesTheChosenPicture) {
  SampleMachine machine;
  ProcessResult run = machine.runKavelo();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string chosen = chosenName(run.output);
  EXPECT_EQ(betweenChoiceAndTime(run.output), "\r\n        1 file(s) copied\r\n");

  // This is a new process: it can only know the directory from what the run left in the machine
  // folder.
  ProcessResult shown = machine.runCommand("cd");
  EXPECT_EQ(shown.output, "C:\\WINDOWS\r\n");
  const std::string picture = machine.read(machine.onC("windows/" + chosen));
  // With an empty picture the comparison below would prove nothing.
  ASSERT_FALSE(picture.empty()) << chosen;
  EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), picture);
}

TEST(CommandsRunTest, CopyCommandOf124BytesRunsAndOneMoreIsRefusedAfterTheFirstCommand) {
  struct Case {
    std::size_t nameLength;
    int exitStatus;
    std::string afterChoice;
  };
  // The command is "copy " (5 bytes), the name and " temp.jpg" (9 bytes): 5 + 110 + 9 = 124, and a
  // name of 111 makes 125. The "/C " before it is not in this count.
  const std::vector<Case> cases = {
      {110, 0, "\r\n        1 file(s) copied\r\n"},
      {111, 5, "\r\n\r\nIllegal function call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    SampleMachine machine;
    // The 4 bytes of ".jpg" are part of the length: 110 gives 106 letters and the ending.
    const std::string name = std::string(c.nameLength - 4, 'p') + ".jpg";
    // The picture exists under the long name in both cases, so only the length of the command
    // decides the outcome.
    std::filesystem::copy_file(machine.onC("windows/bos.jpg"), machine.onC("windows/" + name));
    machine.setList(std::vector<std::string>{name});
    ProcessResult run = machine.runKavelo();
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    // So long a name is printed on a line of its own.
    const std::size_t shown = run.output.find("\r\n" + name + "\r\n");
    ASSERT_NE(shown, std::string::npos) << run.output;
    // The 4 are the CR LF before the name and the one after it, both part of the text searched
    // for.
    const std::string tail = run.output.substr(shown + name.size() + 4);
    EXPECT_EQ(tail.substr(0, c.afterChoice.size()), c.afterChoice);
    // The first command ran either way.
    EXPECT_EQ(machine.runCommand("cd").output, "C:\\WINDOWS\r\n");
    // The sample machine has no temp.jpg of its own, so the file is there only if the second
    // command ran.
    EXPECT_EQ(std::filesystem::exists(machine.onC("windows/temp.jpg")), c.exitStatus == 0);
  }
}

TEST(CommandsRunTest, InterpreterGetsBothCommandLinesAsTheRunFormsThem) {
  struct Case {
    std::string entry;
    std::string secondTail;
  };
  // The entry goes between "copy " and " temp.jpg" with nothing trimmed or quoted. An empty one
  // leaves two blanks in a row; the one with blanks around it gets three before it and two after.
  const std::vector<Case> cases = {
      {"bos.jpg", "/C copy bos.jpg temp.jpg"},
      {"", "/C copy  temp.jpg"},
      {"  zee strand.jpg ", "/C copy   zee strand.jpg  temp.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SampleMachine machine;
    machine.setList(std::vector<std::string>{c.entry});
    ProcessResult run = machine.runKavelo({"COMSPEC=" + recordingInterpreter(machine).string()});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // Comparing the whole log also shows that the interpreter was started exactly twice, in this
    // order.
    EXPECT_EQ(machine.read(machine.root() / "commands.log"), "/C cd c:\\windows\n" + c.secondTail + "\n");
  }
}

TEST(CommandsRunTest, FailedCommandShowsTheInterpretersMessageThenTheTimeAndEndsWithStatusOne) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    bool withoutWindows;
    std::string afterChoice;
  };
  // A successful cd prints nothing, so most cases show the copy's message alone. With an empty
  // name the command is "copy  temp.jpg", which makes temp.jpg the source, hence its name in the
  // message. Without c:\windows both commands fail: the first failure does not keep the second
  // from running.
  const std::vector<Case> cases = {
      {"missing picture", {"weg.jpg"}, false, "\r\nFile not found - weg.jpg\r\n        0 file(s) copied\r\n"},
      {"empty name", {""}, false, "\r\nFile not found - temp.jpg\r\n        0 file(s) copied\r\n"},
      {"no c:\\windows", {"bos.jpg"}, true,
       "\r\nInvalid directory\r\nFile not found - bos.jpg\r\n        0 file(s) copied\r\n"},
      {"a device with a colon", {"nul:"}, false, "\r\nNot ready reading device NUL\r\n        0 file(s) copied\r\n"},
      {"the console with a colon", {"CON:"}, false,
       "\r\nNot ready reading device CON\r\n        0 file(s) copied\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    machine.setList(c.list);
    // The list lies in the root of C:, so the run still finds its entry when the folder is gone.
    if (c.withoutWindows) std::filesystem::remove_all(machine.onC("windows"));
    ProcessResult run = machine.runKavelo();
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(betweenChoiceAndTime(run.output), c.afterChoice);
    EXPECT_TRUE(endsWithTheTimeReport(run.output)) << run.output;
  }
}

TEST(CommandsRunTest, PictureCopiedOntoItselfIsAFailedCommand) {
  SampleMachine machine;
  // One empty line is one empty entry, so the command becomes "copy  temp.jpg", with temp.jpg as
  // source and, for want of another name, as target.
  machine.setList(std::string("\r\n"));
  // temp.jpg has to exist first; otherwise the same command ends in "File not found", as in the
  // empty name case above.
  std::filesystem::copy_file(machine.onC("windows/bos.jpg"), machine.onC("windows/temp.jpg"));
  ProcessResult run = machine.runKavelo();
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_EQ(betweenChoiceAndTime(run.output), "\r\nFile cannot be copied onto itself\r\n        0 file(s) copied\r\n");
  // The refused copy must not have emptied or cut the file that is both its source and its target.
  EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), machine.read(machine.onC("windows/bos.jpg")));
}

TEST(CommandsRunTest, InterpreterThatCannotStartEndsTheRunWithIllegalFunctionCall) {
  struct Case {
    const char* name;
    std::string comspec;  // empty: none in the environment
    bool keepCommandCom;  // false: a folder of the user's in its place
  };
  const std::vector<Case> cases = {
      {"no COMSPEC, COMMAND.COM a folder", "", false},
      {"COMSPEC naming a missing file", "C:\\NOPE.COM", true},
      {"COMSPEC with trailing blanks", "C:\\COMMAND.COM  ", true},
      {"COMSPEC naming a folder", "C:\\WINDOWS", true},
      {"COMSPEC naming a missing host file", "/nonexistent/kavelo-command", true},
      {"COMSPEC naming a file that is no program", "C:\\GARBAGE.COM", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    machine.setList(std::string("bos.jpg\r\n"));
    // With no COMSPEC the run falls back on COMMAND.COM in C:, so a folder of that name leaves it
    // nothing to start.
    if (!c.keepCommandCom) {
      std::filesystem::remove(machine.onC("COMMAND.COM"));
      std::filesystem::create_directory(machine.onC("COMMAND.COM"));
    }
    // The file is made executable below, so that its contents, not its permissions, are what keep
    // it from starting.
    std::ofstream(machine.onC("GARBAGE.COM")) << "\x01\x02 no program\r\n";
    ::chmod(machine.onC("GARBAGE.COM").c_str(), 0755);
    // An empty comspec passes no setting at all, which is not the same as passing "COMSPEC=" with
    // an empty value.
    ProcessResult run = machine.runKavelo(c.comspec.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"COMSPEC=" + c.comspec});
    EXPECT_EQ(run.exitStatus, 5) << run.output;
    const std::string report = "Achtergrond wordt: bos.jpg\r\n\r\n\r\nIllegal function call";
    EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
    // A command that ran and failed is still followed by the time report; one that could not start
    // ends the run before it.
    EXPECT_EQ(run.output.find("Het proces heeft"), std::string::npos) << run.output;
    // No command ran: the machine is as it was.
    EXPECT_EQ(MachineState::load(MachineFolder(machine.root())), MachineState{});
  }
}

TEST(CommandsRunTest, ComspecIsTakenAsWritten) {
  struct Case {
    const char* name;
    std::string comspec;
  };
  // Both name the sample machine's interpreter in a form it does not use itself: a DOS path in
  // lower case, and a path on the host.
  const std::vector<Case> cases = {
      {"lower case", "c:\\command.com"},
      {"host path of the interpreter", KAVELO_COMMAND_BINARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    ProcessResult run = machine.runKavelo({"COMSPEC=" + c.comspec});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(betweenChoiceAndTime(run.output), "\r\n        1 file(s) copied\r\n");
  }
}

TEST(CommandsRunTest, No87ValueIsWrittenAfterEachCommand) {
  struct Case {
    std::string value;
    std::string atStart;
    std::string afterChoice;
  };
  // Leading blanks of the value are dropped and trailing ones kept, so "  met blanks " prints as
  // "met blanks ". A value with nothing left prints no line, not even an empty one. Since cd
  // itself is silent, the first "geen" after the choice follows cd and the second follows the
  // copy.
  const std::vector<Case> cases = {
      {"geen", "geen\r\n", "\r\ngeen\r\n        1 file(s) copied\r\ngeen\r\n"},
      {"  met blanks ", "met blanks \r\n", "\r\nmet blanks \r\n        1 file(s) copied\r\nmet blanks \r\n"},
      {"   ", "", "\r\n        1 file(s) copied\r\n"},
      {"", "", "\r\n        1 file(s) copied\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NO87=" + c.value);
    SampleMachine machine;
    ProcessResult run = machine.runKavelo({"NO87=" + c.value});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // The 4 are the two CR LF after the value's line: for "geen" the first 6 + 4 = 10 bytes are
    // compared.
    EXPECT_EQ(run.output.substr(0, c.atStart.size() + 4), c.atStart + "\r\n\r\n");
    EXPECT_EQ(betweenChoiceAndTime(run.output), c.afterChoice);
  }
}

TEST(CommandsRunTest, RunsAtTheSameTimeLeaveStateAndListWhole) {
  SampleMachine machine;
  // Taken once before the first round, so damage done in any round shows in that round's
  // comparison.
  const std::string listBefore = sortedLines(machine.list());
  constexpr int rounds = 3;
  constexpr int together = 3;
  for (int round = 0; round < rounds; ++round) {
    // Sized before the threads start: each run writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<ProcessResult> results(together);
    std::vector<std::thread> runs;
    for (int i = 0; i < together; ++i) {
      // The index is captured by value because the loop goes on changing i while the thread runs.
      runs.emplace_back([&machine, &results, i] { results[static_cast<std::size_t>(i)] = machine.runKavelo(); });
    }
    // All runs must have ended before the results and the machine's files are read.
    for (std::thread& run : runs) run.join();
    for (const ProcessResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.output;

    EXPECT_EQ(sortedLines(machine.list()), listBefore) << "round " << round;
    // The bytes are decoded here directly, so a state file mixed from two writers shows up as no
    // value.
    std::optional<MachineState> state =
        MachineState::decode(machine.read(MachineFolder(machine.root()).stateFile()));
    ASSERT_TRUE(state.has_value()) << "round " << round;
    EXPECT_EQ(machine.runCommand("cd").output, "C:\\WINDOWS\r\n");
    // Which run copied last is not fixed, so temp.jpg may be the choice of any of them, but it
    // must equal one of those pictures in full.
    const std::string copied = machine.read(machine.onC("windows/temp.jpg"));
    bool isAPicture = false;
    for (const ProcessResult& result : results) {
      isAPicture = isAPicture || copied == machine.read(machine.onC("windows/" + chosenName(result.output)));
    }
    EXPECT_TRUE(isAPicture) << "round " << round;
  }
}

}  // namespace
}  // namespace kavelo::testing
