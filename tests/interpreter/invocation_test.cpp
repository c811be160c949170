// SPDX-License-Identifier: MIT
#include "interpreter/invocation.h"

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter_fixture.h"

namespace kavelo::testing {
namespace {

// Checks how command-line arguments turn into a mode and a command text, and what a whole run of
// the command program then gives. The table of cases calls parseInvocation alone. Most later tests
// go through runProgram, which hands the arguments, a string as standard input and an environment
// lookup to runCommandProgram and keeps what was written in output. Exit status and exact output
// bytes are compared, and after a session the current directory, which stays on the machine
// between runs.
struct InvocationCase {
  std::vector<std::string> arguments;
  InvocationMode mode;
  const char* text;
};

// GoogleTest prints a failing case through this operator. The brackets tell one argument with
// blanks from several: "/C", "cd" shows as [/C][cd] and "/C cd" as [/C cd].
std::ostream& operator<<(std::ostream& out, const InvocationCase& c) {
  for (const std::string& argument : c.arguments) out << '[' << argument << ']';
  return out;
}

class InvocationParsing : public ::testing::TestWithParam<InvocationCase> {};

TEST_P(InvocationParsing, JoinsTheArgumentsIntoOneCommandLine) {
  Invocation invocation = parseInvocation(GetParam().arguments);
  EXPECT_EQ(invocation.mode, GetParam().mode);
  EXPECT_EQ(invocation.text, GetParam().text);
}

// Arguments are joined with one blank, blanks inside an argument stay, and a carriage return at
// the end is dropped. The switch is taken in either case and needs no blank after it, so /Cver
// gives ver. An unknown switch leaves only itself as the text: /K and dir give /K.
INSTANTIATE_TEST_SUITE_P(
    Arguments, InvocationParsing,
    ::testing::Values(InvocationCase{{}, InvocationMode::Interactive, ""},
                      InvocationCase{{"  "}, InvocationMode::Interactive, ""},
                      InvocationCase{{"/C cd c:\\windows"}, InvocationMode::OneCommand, "cd c:\\windows"},
                      InvocationCase{{"/C", "cd", "c:\\windows"}, InvocationMode::OneCommand, "cd c:\\windows"},
                      InvocationCase{{"/c", "copy", "strand.jpg", "temp.jpg"}, InvocationMode::OneCommand,
                                     "copy strand.jpg temp.jpg"},
                      InvocationCase{{"/C echo  two\r"}, InvocationMode::OneCommand, "echo  two"},
                      InvocationCase{{"/Cver"}, InvocationMode::OneCommand, "ver"},
                      InvocationCase{{"/C"}, InvocationMode::OneCommand, ""},
                      InvocationCase{{"/K", "dir"}, InvocationMode::Unknown, "/K"},
                      InvocationCase{{"dir"}, InvocationMode::Unknown, "dir"}));

class CommandProgram : public InterpreterTest {
 protected:
  void SetUp() override { machine.makeFolder(machine.onC("WINDOWS")); }

  int runProgram(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::istringstream in(input);
    // Emptied before each run, so a check sees only the bytes of the last call.
    output = TextOutput{};
    std::string root = machine.root().string();
    EnvironmentLookup environment = [root](std::string_view name) -> std::optional<std::string> {
      if (name == "KAVELO_MACHINE") return root;
      return std::nullopt;
    };
    return runCommandProgram(arguments, in, output, environment, InputEcho::Shown);
  }

  TextOutput output;
};

TEST_F(CommandProgram, OneCommandGivesItsSuccessAsExitStatus) {
  EXPECT_EQ(runProgram({"/C cd c:\\windows"}), 0);
  // A separate run, which finds the directory the first one left.
  EXPECT_EQ(runProgram({"/C", "cd"}), 0);
  EXPECT_EQ(output.text(), "C:\\WINDOWS\r\n");
  EXPECT_EQ(runProgram({"/C", "cd", "\\nowhere"}), 1);
  EXPECT_EQ(output.text(), "Invalid directory\r\n");
  EXPECT_EQ(runProgram({"/C bogus"}), 1);
}

TEST_F(CommandProgram, UnknownSwitchIsRefused) {
  EXPECT_EQ(runProgram({"/K", "dir"}), 1);
  EXPECT_EQ(output.text(), "Invalid switch - /K\r\n");
}

TEST_F(CommandProgram, SessionReadsLinesUntilExit) {
  // Both kinds of line end must give the same echo. The line after exit must not run: it would
  // move the directory back to the root, which the last check would show.
  std::string input = "cd windows\r\nCD\nexit\ncd \\\n";
  EXPECT_EQ(runProgram({}, input), 0);
  EXPECT_EQ(output.text(),
            "C:\\>cd windows\r\n"
            "\r\n"
            "C:\\WINDOWS>CD\r\n"
            "C:\\WINDOWS\r\n"
            "\r\n"
            "C:\\WINDOWS>exit\r\n");
  EXPECT_EQ(state().currentDirectory('C'), "\\WINDOWS");
}

TEST_F(CommandProgram, SessionEndsAtTheEndOfTheInput) {
  // The last line has no line end and still runs; one more prompt then meets the end of the input.
  // The status is 0 although bogus failed.
  EXPECT_EQ(runProgram({}, "\nbogus\necho last"), 0);
  EXPECT_EQ(output.text(),
            "C:\\>\r\n"
            "C:\\>bogus\r\n"
            "Bad command or file name\r\n"
            "\r\n"
            "C:\\>echo last\r\n"
            "last\r\n"
            "\r\n"
            "C:\\>\r\n");
}

TEST_F(CommandProgram, SessionWithEchoOffShowsNoPrompt) {
  EXPECT_EQ(runProgram({}, "echo off\necho quiet\n"), 0);
  EXPECT_EQ(output.text(), "C:\\>echo off\r\nquiet\r\n");
}

TEST_F(CommandProgram, MissingMachineIsReportedAndNothingIsMade) {
  std::filesystem::path missing = machine.root() / "elsewhere";
  std::istringstream in;
  TextOutput said;
  EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "KAVELO_MACHINE") return missing.string();
    return std::nullopt;
  };
  EXPECT_EQ(runCommandProgram(std::vector<std::string>{"/C ver"}, in, said, environment, InputEcho::Shown), 1);
  EXPECT_EQ(said.text(), "No DOS machine in " + missing.string() + ": run kavelo once to make one, or set KAVELO_MACHINE\r\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace kavelo::testing
