// SPDX-License-Identifier: MIT
// Command lines at the edges of what the interpreter takes: a path that
// ends in "\", a quote left open, the end-of-file mark, the names of DOS's
// devices, a typed line longer than DOS reads. Each row gives the line,
// what the interpreter says, and every file of the machine afterwards.

#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "interpreter_fixture.h"

namespace kavelo::testing {
namespace {

using namespace std::string_literals;
using MachineFiles = std::map<std::string, std::string>;

const std::string picture = "picture\x1A behind the mark\0"s;

// C:\WINDOWS (current) holds a.jpg and a host file named as a device; the
// printer file holds what was printed before.
MachineFiles filesAtStart() {
  return {{"c/backgrnd.lst", "a.jpg\r\n"},
          {"c/windows/a.jpg", picture},
          {"c/windows/aux.jpg", "a host file"},
          {"prn", "printed before\r\n"}};
}

MachineFiles with(MachineFiles files, const std::string& path, const std::string& contents) {
  files[path] = contents;
  return files;
}

struct EdgeCase {
  const char* line;
  CommandOutcome outcome;
  std::string output;
  MachineFiles filesAfter;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c) { return out << '"' << c.line << '"'; }

class CommandAtTheEdge : public InterpreterTest, public ::testing::WithParamInterface<EdgeCase> {
 protected:
  void SetUp() override {
    for (const auto& [path, contents] : filesAtStart()) machine.writeHostFile(machine.root() / path, contents);
    MachineState::setCurrentDirectory(machine.machine(), 'C', "\\windows");
  }

  // Every file of the machine but its state, with its contents.
  MachineFiles machineFiles() const {
    MachineFiles files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.root())) {
      std::string path = entry.path().lexically_relative(machine.root()).string();
      if (!entry.is_regular_file() || path == "state" || path == "state.lock") continue;
      files[path] = TemporaryMachine::readHostFile(entry.path());
    }
    return files;
  }
};

TEST_P(CommandAtTheEdge, SaysWhatDosWouldAndLeavesTheseFiles) {
  LineResult result = run(GetParam().line);
  EXPECT_EQ(result.outcome, GetParam().outcome);
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(machineFiles(), GetParam().filesAfter);
}

constexpr CommandOutcome ok = CommandOutcome::Succeeded;
constexpr CommandOutcome failed = CommandOutcome::Failed;
const std::string oneCopied = "        1 file(s) copied\r\n";
const std::string noneCopied = "        0 file(s) copied\r\n";

INSTANTIATE_TEST_SUITE_P(
    TrailingSeparator, CommandAtTheEdge,
    ::testing::Values(EdgeCase{"copy a.jpg c:\\nofolder\\", failed, "Path not found\r\n" + noneCopied, filesAtStart()},
                      EdgeCase{"copy a.jpg c:\\backgrnd.lst\\", failed, "Path not found\r\n" + noneCopied,
                               filesAtStart()},
                      EdgeCase{"type c:\\windows\\a.jpg\\", failed, "File not found - c:\\windows\\a.jpg\\\r\n",
                               filesAtStart()},
                      EdgeCase{"copy \\backgrnd.lst c:\\windows\\", ok, oneCopied,
                               with(filesAtStart(), "c/windows/backgrnd.lst", "a.jpg\r\n")}));

INSTANTIATE_TEST_SUITE_P(
    Quotes, CommandAtTheEdge,
    ::testing::Values(EdgeCase{"copy a.jpg \"c:\\backgrnd.lst temp.jpg", failed,
                               "Parameter format not correct - \"c:\\backgrnd.lst temp.jpg\r\n", filesAtStart()},
                      EdgeCase{"type \"a.jpg\" \"", failed, "Parameter format not correct - \"\r\n", filesAtStart()},
                      EdgeCase{"cd \"\\", failed, "Parameter format not correct - \"\\\r\n", filesAtStart()},
                      EdgeCase{"copy \"a.jpg\" \"new name.jpg\"", ok, oneCopied,
                               with(filesAtStart(), "c/windows/new name.jpg", picture)}));

INSTANTIATE_TEST_SUITE_P(
    Type, CommandAtTheEdge,
    ::testing::Values(EdgeCase{"type a.jpg", ok, "picture", filesAtStart()},
                      EdgeCase{"type con", failed, "Not ready reading device CON\r\n", filesAtStart()},
                      EdgeCase{"type aux.jpg", failed, "Not ready reading device AUX\r\n", filesAtStart()}));

INSTANTIATE_TEST_SUITE_P(
    Devices, CommandAtTheEdge,
    ::testing::Values(
        EdgeCase{"copy a.jpg nul", ok, oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg c:\\NUL.JPG", ok, oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg Prn", ok, oneCopied, with(filesAtStart(), "prn", "printed before\r\n" + picture)},
        EdgeCase{"copy a.jpg con", ok, picture + oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg aux.jpg", failed, "Not ready writing device AUX\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg com3", failed, "Not ready writing device COM3\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg \\lpt2.txt", failed, "Not ready writing device LPT2\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg clock$", failed, "Not ready writing device CLOCK$\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy nul temp.jpg", failed, "Not ready reading device NUL\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy gone.jpg nul", failed, "File not found - gone.jpg\r\n" + noneCopied, filesAtStart()}));

// A device's name with a colon after it, in any case, is the device as
// its bare name is; a drive's colon stays a drive's.
INSTANTIATE_TEST_SUITE_P(
    DevicesWithAColon, CommandAtTheEdge,
    ::testing::Values(
        EdgeCase{"copy a.jpg NUL:", ok, oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg c:\\windows\\nul:", ok, oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg nul.jpg:", ok, oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg pRn:", ok, oneCopied, with(filesAtStart(), "prn", "printed before\r\n" + picture)},
        EdgeCase{"copy a.jpg Con:", ok, picture + oneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg lpt1:", failed, "Not ready writing device LPT1\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy NUL: temp.jpg", failed, "Not ready reading device NUL\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy con: temp.jpg", failed, "Not ready reading device CON\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy Prn: temp.jpg", failed, "Not ready reading device PRN\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"type CON:", failed, "Not ready reading device CON\r\n", filesAtStart()},
        EdgeCase{"type nul:", failed, "Not ready reading device NUL\r\n", filesAtStart()},
        EdgeCase{"type prn:", failed, "Not ready reading device PRN\r\n", filesAtStart()},
        EdgeCase{"copy a.jpg c:", failed, "File cannot be copied onto itself\r\n" + noneCopied, filesAtStart()},
        EdgeCase{"copy a.jpg nul::", failed, "Path not found\r\n" + noneCopied, filesAtStart()}));

// A line longer than DOS reads is cut to its first 127 bytes; what is
// left of it is passed over, and the next line is read as it stands.
TEST_F(InterpreterTest, TypedLineIsCutToWhatDosReads) {
  std::istringstream input("echo " + std::string(300, 'a') + "\r\necho next\n");
  HostDosFiles files(machine.machine());
  TextOutput output;
  CommandInterpreter interpreter(machine.machine(), files, output);
  interpreter.runSession(input, InputEcho::NotShown);
  EXPECT_EQ(output.text(), "C:\\>" + std::string(122, 'a') + "\r\n\r\nC:\\>next\r\n\r\nC:\\>\r\n");
}

}  // namespace
}  // namespace kavelo::testing
