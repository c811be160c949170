// SPDX-License-Identifier: MIT
// The built kavelo where its machine is not as a first run left it: no
// machine folder to be had, another current drive, a drive that is gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sample_machine.h"

namespace kavelo::testing {
namespace {

TEST(MachineEdgesTest, MachineFolderThatCannotBeMadeEndsWithAStatusNoRunTimeErrorHas) {
  ProcessResult run = runProcess(KAVELO_BINARY, {{}, {"KAVELO_MACHINE=/dev/null/machine"}, ""});
  EXPECT_EQ(run.exitStatus, 125);
  EXPECT_EQ(run.output, "");
}

// Without COMSPEC the machine's programs are told where the interpreter
// is, as DOS's start-up tells them: on C:, whatever drive is current. The
// copy then looks for the picture on that drive, as under DOS.
TEST(MachineEdgesTest, InterpreterIsFoundWhenAnotherDriveIsCurrent) {
  SampleMachine machine;
  std::filesystem::create_directory(machine.root() / "d");
  ASSERT_EQ(machine.runCommand("d:").exitStatus, 0);

  ProcessResult run = machine.runKavelo();
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("\r\n        0 file(s) copied\r\nHet proces heeft "), std::string::npos) << run.output;
  EXPECT_EQ(machine.runCommand("cd c:").output, "C:\\WINDOWS\r\n");
  EXPECT_EQ(machine.runCommand("cd").output, "D:\\\r\n");
}

// A drive whose folder went away leaves the machine at C:'s root, as a
// machine without a state is.
TEST(MachineEdgesTest, CurrentDriveWhoseFolderIsGoneMeansTheRootOfC) {
  SampleMachine machine;
  std::filesystem::create_directory(machine.root() / "d");
  ASSERT_EQ(machine.runCommand("d:").exitStatus, 0);
  std::filesystem::remove(machine.root() / "d");

  EXPECT_EQ(machine.runCommand("cd").output, "C:\\\r\n");
  ProcessResult run = machine.runKavelo();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
}

}  // namespace
}  // namespace kavelo::testing
