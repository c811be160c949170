// SPDX-License-Identifier: MIT
// runCommand over a loader that only records: the command tail DOS gets,
// the interpreter chosen from the environment, the order of the handover
// around the command, and what a start failure becomes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/run_errors.h"
#include "system/run_command.h"
#include "system/system_handover.h"

namespace kavelo::testing {
namespace {

// Notes each handover together with how many commands had been started by
// then, so the order around the command shows.
class RecordingHandover final : public SystemHandover {
 public:
  // Keeps a reference and not a count, so each step reads the number of calls at that moment; the
  // loader must outlive this object.
  explicit RecordingHandover(const RecordingLoader& loader) : loader_(loader) {}
  // A normal run yields "release after 0" and then "reclaim after 1": the count rose in between,
  // so the command started while the system was released.
  void releaseSystem() override { steps.push_back("release after " + std::to_string(loader_.calls.size())); }
  void reclaimSystem() override { steps.push_back("reclaim after " + std::to_string(loader_.calls.size())); }
  std::vector<std::string> steps;

 private:
  const RecordingLoader& loader_;
};

class RunCommandTest : public ::testing::Test {
 protected:
  // The members below are built from this one, and members are constructed in the order of
  // declaration, so it has to stay first.
  FakePlatform fake;
  RecordingHandover handover{fake.loader};
  RecordingPrinterEcho echo;
  CommandExecution commands{fake.loader, fake.platform.environment, handover, echo};

  // Copies the first bytes of the tail buffer; the caller must not ask for more than the buffer
  // holds.
  std::vector<std::uint8_t> tailBytes(std::size_t count) const {
    return {commands.commandTail().begin(), commands.commandTail().begin() + static_cast<std::ptrdiff_t>(count)};
  }
};

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(RunCommandTest, TailIsCountSwitchTextAndCarriageReturn) {
  commands.runCommand("cd c:\\windows");
  // The count is 16, hexadecimal 10: three bytes for "/C " and thirteen for the command. The
  // closing carriage return is not counted. The slash after the escape is no hexadecimal digit, so
  // the escape ends where it should.
  std::vector<std::uint8_t> expected = bytesOf("\x10/C cd c:\\windows\r");
  EXPECT_EQ(tailBytes(expected.size()), expected);
  ASSERT_EQ(fake.loader.calls.size(), 1u);
  EXPECT_EQ(fake.loader.calls[0].tail, "/C cd c:\\windows");
}

TEST_F(RunCommandTest, EmptyTextGivesCountZeroAndALoneCarriageReturn) {
  commands.runCommand("");
  // The length is given explicitly because the text starts with a zero byte, which would otherwise
  // end it at once. An empty command gets no "/C " either.
  EXPECT_EQ(tailBytes(2), bytesOf(std::string_view("\0\r", 2)));
  ASSERT_EQ(fake.loader.calls.size(), 1u);
  EXPECT_EQ(fake.loader.calls[0].tail, "");
}

TEST_F(RunCommandTest, TextIsHandedOverUnchanged) {
  // Quotes, a tab, shell characters and bytes above 0x7F: none may be escaped, converted or cut on
  // the way to the loader.
  const std::string text = std::string("copy \"a b\";\t|&$(x)`\x82\xff") + " temp.jpg";
  commands.runCommand(text);
  ASSERT_EQ(fake.loader.calls.size(), 1u);
  EXPECT_EQ(fake.loader.calls[0].tail, "/C " + text);
}

TEST_F(RunCommandTest, TextOf124BytesRunsAndOf125IsRefusedBeforeAnythingIsGivenBack) {
  // 5 + 110 + 9 bytes make 124, and "/C " brings the tail to 127.
  const std::string longest = "copy " + std::string(110, 'n') + " temp.jpg";
  ASSERT_EQ(longest.size(), 124u);
  commands.runCommand(longest);
  EXPECT_EQ(commands.commandTail()[0], 127);
  // The count is at index 0 and the text at 1 to 127, so the carriage return lands at 128.
  EXPECT_EQ(commands.commandTail()[128], '\r');
  ASSERT_EQ(fake.loader.calls.size(), 1u);
  EXPECT_EQ(fake.loader.calls[0].tail.size(), 127u);

  EXPECT_EQ(runtimeErrorOf([&] { commands.runCommand(longest + "x"); }), IllegalFunctionCall);
  EXPECT_EQ(fake.loader.calls.size(), 1u);
  // Only the first command's steps are there: the length is checked before the system is released,
  // so a refused command leaves nothing to reclaim.
  EXPECT_EQ(handover.steps, (std::vector<std::string>{"release after 0", "reclaim after 1"}));
}

TEST_F(RunCommandTest, CommandRunsBetweenReleaseAndReclaim) {
  commands.runCommand("cd c:\\windows");
  commands.runCommand("copy bos.jpg temp.jpg");
  // The second command starts its own release and reclaim; the system is not kept released from
  // one command to the next.
  EXPECT_EQ(handover.steps, (std::vector<std::string>{"release after 0", "reclaim after 1", "release after 1",
                                                      "reclaim after 2"}));
}

TEST(RunCommandInterpreter, ComesFromTheFirstComspecStringAsWritten) {
  struct Case {
    const char* name;
    Environment environment;
    std::string program;
  };
  // The name must match exactly, in upper case and from the first character up to the equals sign.
  // The first match wins, and an empty string ends the search. An empty value is still a match, so
  // it gives an empty path and not the default.
  const std::vector<Case> cases = {
      {"none", {"PATH=C:\\DOS", "PROMPT=$p$g"}, "\\COMMAND.COM"},
      {"empty environment", {}, "\\COMMAND.COM"},
      {"plain", {"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"}, "C:\\COMMAND.COM"},
      {"first of two", {"COMSPEC=A:\\FIRST.COM", "COMSPEC=C:\\SECOND.COM"}, "A:\\FIRST.COM"},
      {"trailing blanks kept", {"COMSPEC=C:\\COMMAND.COM  "}, "C:\\COMMAND.COM  "},
      {"lower case value kept", {"COMSPEC=c:\\command.com"}, "c:\\command.com"},
      {"empty value", {"COMSPEC="}, ""},
      {"host path", {"COMSPEC=/usr/local/bin/kavelo-command"}, "/usr/local/bin/kavelo-command"},
      {"name in lower case is not it", {"comspec=C:\\OTHER.COM"}, "\\COMMAND.COM"},
      {"blank before the name is not it", {" COMSPEC=C:\\OTHER.COM"}, "\\COMMAND.COM"},
      {"longer name is not it", {"COMSPECX=C:\\OTHER.COM"}, "\\COMMAND.COM"},
      {"after the end of the block", {"PATH=C:\\DOS", "", "COMSPEC=C:\\LATE.COM"}, "\\COMMAND.COM"},
  };
  for (const Case& c : cases) {
    // A new loader for each case, so that one recorded call is the one made with this environment.
    RecordingLoader loader;
    RecordingHandover handover(loader);
    RecordingPrinterEcho echo;
    CommandExecution commands(loader, c.environment, handover, echo);
    EXPECT_EQ(commands.interpreterPath(), c.program) << c.name;
    commands.runCommand("ver");
    ASSERT_EQ(loader.calls.size(), 1u) << c.name;
    // The path reported above and the program really started must be the same.
    EXPECT_EQ(loader.calls[0].program, c.program) << c.name;
  }
}

TEST_F(RunCommandTest, StartFailuresBecomeRunTimeErrorsAfterReclaim) {
  struct Case {
    DosError started;
    int error;
  };
  // Only a lack of memory keeps a meaning of its own; the other failures listed all become
  // IllegalFunctionCall.
  const std::vector<Case> cases = {
      {DosError::None, 0},
      {DosError::NotEnoughMemory, OutOfMemory},
      {DosError::FileNotFound, IllegalFunctionCall},
      {DosError::PathNotFound, IllegalFunctionCall},
      {DosError::AccessDenied, IllegalFunctionCall},
      {DosError::BadEnvironment, IllegalFunctionCall},
      {DosError::BadFormat, IllegalFunctionCall},
      {DosError::InvalidDrive, IllegalFunctionCall},
      {DosError::ArenaTrashed, IllegalFunctionCall},
  };
  for (const Case& c : cases) {
    handover.steps.clear();
    // The handover steps contain the number of calls, so the calls are cleared as well for each
    // case to count from 0 again.
    fake.loader.calls.clear();
    fake.loader.result = {c.started, 0};
    EXPECT_EQ(runtimeErrorOf([&] { commands.runCommand("cd c:\\windows"); }), c.error)
        << static_cast<int>(c.started);
    // Reclaim is recorded even when an error is raised, so the run has its system back before the
    // error goes any further.
    EXPECT_EQ(handover.steps, (std::vector<std::string>{"release after 0", "reclaim after 1"}))
        << static_cast<int>(c.started);
  }
}

TEST_F(RunCommandTest, PrinterThatFailedUnderTheCommandIsDeviceIoErrorAfterReclaim) {
  struct Case {
    PrinterOutcome printer;
    int error;
  };
  const std::vector<Case> cases = {
      {PrinterOutcome::Fine, 0},
      {PrinterOutcome::Failed, DeviceIoError},
  };
  for (const Case& c : cases) {
    handover.steps.clear();
    fake.loader.calls.clear();
    // The command starts and ends with exit code 0, so the printer outcome is the only possible
    // cause of the error.
    fake.loader.result = {DosError::None, 0, c.printer};
    EXPECT_EQ(runtimeErrorOf([&] { commands.runCommand("copy a.jpg temp.jpg"); }), c.error);
    EXPECT_EQ(handover.steps, (std::vector<std::string>{"release after 0", "reclaim after 1"}));
  }
}

TEST_F(RunCommandTest, CommandThatFailsInsideTheInterpreterEndsNormallyAndIsRemembered) {
  struct Case {
    std::vector<int> exitCodes;
    bool failed;
  };
  // One failure is enough, and a later success does not clear it: exit codes 1 and then 0 still
  // count as failed.
  const std::vector<Case> cases = {
      {{0, 0}, false},
      {{1, 0}, true},
      {{0, 1}, true},
      {{0, 130}, true},
  };
  for (const Case& c : cases) {
    RecordingLoader loader;
    RecordingHandover steps(loader);
    const Environment environment;
    // The remembered failure stays with the object, so each case needs a CommandExecution of its
    // own.
    CommandExecution run(loader, environment, steps, echo);
    for (int exitCode : c.exitCodes) {
      loader.result = {DosError::None, exitCode};
      // A nonzero exit code raises nothing: the interpreter itself did start, and only
      // anyCommandFailed shows what happened.
      EXPECT_EQ(runtimeErrorOf([&] { run.runCommand("copy weg.jpg temp.jpg"); }), 0);
    }
    EXPECT_EQ(run.anyCommandFailed(), c.failed) << c.exitCodes[0] << "," << c.exitCodes[1];
  }
}

}  // namespace
}  // namespace kavelo::testing
