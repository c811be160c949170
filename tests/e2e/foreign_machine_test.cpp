// SPDX-License-Identifier: MIT
// The superuser on a machine folder of another user: both programs refuse
// it before they read or make anything, with one line on standard error
// and status 125, and the whole tree stays as it was; the usage and the
// version are still answered.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/process_as_user.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/tree_snapshot.h"

namespace kavelo {
namespace {

using testing::ProcessResult;

enum class Program { Kavelo, KaveloCommand };
// NotYetMade names a path two levels below the test's folder, and neither level exists. The owner
// that counts there is that of the folder above, since the machine itself has none yet.
enum class Machine { Existing, NotYetMade };

// One run and what it must answer. An empty output or errors matches whatever was written, because
// the text is compared with starts_with; an empty errors also skips the check of the refusal's
// wording.
struct ForeignCase {
  const char* name;
  Program program;
  std::vector<std::string> arguments;
  Machine machine;
  int status;
  // The start of what standard output or standard error says.
  std::string output;
  std::string errors;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the bytes of the struct.
void PrintTo(const ForeignCase& foreignCase, std::ostream* out) { *out << foreignCase.name; }

class RootOnAMachineOfNobody : public ::testing::TestWithParam<ForeignCase> {
 protected:
  void SetUp() override {
    if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser makes a folder of another user";
    ASSERT_EQ(::chown(folder.path().c_str(), testing::nobodyUser, testing::nobodyGroup), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), testing::nobodyUser, testing::nobodyGroup), 0) << entry.path();
    }
  }

  testing::TemporaryFolder folder;
  testing::SampleMachine machine{folder.path() / "machine"};
};

TEST_P(RootOnAMachineOfNobody, IsRefusedBeforeAnythingIsReadOrMade) {
  const ForeignCase& foreignCase = GetParam();
  std::filesystem::path root =
      foreignCase.machine == Machine::Existing ? machine.root() : folder.path() / "not-yet" / "machine";
  // The snapshot covers the whole folder rather than the machine alone, so that a "not-yet" folder
  // made by the run would show as a difference.
  const std::vector<std::string> before = testing::treeSnapshot(folder.path());

  const std::string binary = foreignCase.program == Program::Kavelo ? KAVELO_BINARY : KAVELO_COMMAND_BINARY;
  ProcessResult result = testing::runProcess(
      binary, {foreignCase.arguments, {"COMSPEC", "NO87", "KAVELO_MACHINE=" + root.string()}, "",
               testing::ErrorStream::Captured});

  EXPECT_EQ(result.exitStatus, foreignCase.status) << result.output << result.errorOutput;
  EXPECT_TRUE(result.output.starts_with(foreignCase.output)) << result.output;
  EXPECT_TRUE(result.errorOutput.starts_with(foreignCase.errors)) << result.errorOutput;
  // The first newline standing at the last position proves that the message is exactly one line
  // and that it is ended.
  if (!foreignCase.errors.empty()) {
    // One line, which names the folder, its owner and the ways out.
    EXPECT_EQ(result.errorOutput.find('\n'), result.errorOutput.size() - 1) << result.errorOutput;
    for (const std::string& part : {root.string(), std::string("belongs to nobody"), std::string("su nobody -c "),
                                    std::string("KAVELO_MACHINE")}) {
      EXPECT_NE(result.errorOutput.find(part), std::string::npos) << part << " in " << result.errorOutput;
    }
  }
  EXPECT_EQ(testing::treeSnapshot(folder.path()), before);
}

// Both texts stop just before the folder's path, which differs from run to run; the test looks for
// the path separately. They differ in the program's name, so a refusal under the other program's
// name fails its case.
const std::string kaveloRefusal = "kavelo: the machine folder ";
const std::string commandRefusal = "kavelo-command: the machine folder ";

// The lambda turns each case's name into part of the test's name. GoogleTest accepts only letters,
// digits and underscores there and wants each name once, so a new case needs a unique name without
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootOnAMachineOfNobody,
    ::testing::Values(
        ForeignCase{"KaveloRunRefused", Program::Kavelo, {}, Machine::Existing, 125, "", kaveloRefusal},
        ForeignCase{"KaveloRunRefusedWhereTheMachineWouldBeMade", Program::Kavelo, {}, Machine::NotYetMade, 125,
                    "", kaveloRefusal},
        ForeignCase{"KaveloHelpAnswered", Program::Kavelo, {"--help"}, Machine::Existing, 0, "Usage: kavelo ", ""},
        ForeignCase{"KaveloVersionAnswered", Program::Kavelo, {"--version"}, Machine::Existing, 0, "kavelo ", ""},
        ForeignCase{"CommandRefused", Program::KaveloCommand, {"/C cd c:\\windows"}, Machine::Existing, 125, "",
                    commandRefusal},
        ForeignCase{"CommandCopyRefused", Program::KaveloCommand, {"/C copy c:\\windows\\bos.jpg c:\\x.jpg"},
                    Machine::Existing, 125, "", commandRefusal},
        ForeignCase{"CommandSessionRefused", Program::KaveloCommand, {}, Machine::Existing, 125, "",
                    commandRefusal},
        ForeignCase{"CommandHelpAnswered", Program::KaveloCommand, {"--help"}, Machine::Existing, 0,
                    "Usage: kavelo-command ", ""},
        ForeignCase{"CommandVersionAnswered", Program::KaveloCommand, {"--version"}, Machine::Existing, 0,
                    "kavelo-command ", ""}),
    [](const ::testing::TestParamInfo<ForeignCase>& param) { return std::string(param.param.name); });

// An ordinary user on the same folder goes on: the link rules, not the
// owner of the folder, keep that run to the machine.
TEST(OrdinaryUserOnAMachineOfAnother, GoesOn) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser starts a run as another user";
  testing::TemporaryFolder folder(testing::Reach::AnyUser);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  testing::SampleMachine machine(folder.path() / "machine");
  std::string command =
      testing::copyThatUserCanRun(KAVELO_COMMAND_BINARY, folder.path() / "bin", testing::nobodyUser,
                                  testing::nobodyGroup);
  if (command.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path();
  // Root's machine, which everyone may change.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.root())) {
    if (entry.is_directory()) {
      ASSERT_EQ(::chmod(entry.path().c_str(), 0777), 0);
    }
  }
  ASSERT_EQ(::chmod(machine.root().c_str(), 0777), 0);

  ProcessResult result = testing::runProcessAsUser(command, {{"/C cd c:\\windows"}, {machine.setting()}, ""},
                                                   testing::nobodyUser, testing::nobodyGroup);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace kavelo
