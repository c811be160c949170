// SPDX-License-Identifier: MIT
// The built kavelo-command, started as KAVELO starts it and as a user in a
// shell does.

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

// Three separate processes share nothing but the machine folder named in `KAVELO_MACHINE`, so the
// directory has to be stored there by the first for the others to find it.
TEST(CommandBinary, DirectorySetByOneRunHoldsForTheNext) {
  TemporaryMachine machine;
  machine.makeFolder(machine.onC("WINDOWS"));
  machine.writeHostFile(machine.onC("WINDOWS/strand.jpg"), "picture");
  std::string setting = "KAVELO_MACHINE=" + machine.root().string();

  // The switch and the command come as one argument here and as two in the next run; both forms
  // have to work.
  ProcessResult changed = runProcess(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, {setting}, {}});
  EXPECT_EQ(changed.exitStatus, 0);
  EXPECT_EQ(changed.output, "");

  ProcessResult shown = runProcess(KAVELO_COMMAND_BINARY, {{"/C", "cd"}, {setting}, {}});
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.output, "C:\\WINDOWS\r\n");

  // Both names are relative, so the copy succeeds only from `C:\WINDOWS`, the directory the first
  // run left.
  ProcessResult copied = runProcess(KAVELO_COMMAND_BINARY, {{"/C copy strand.jpg temp.jpg"}, {setting}, {}});
  EXPECT_EQ(copied.exitStatus, 0);
  EXPECT_EQ(copied.output, "        1 file(s) copied\r\n");
  EXPECT_EQ(TemporaryMachine::readHostFile(machine.onC("WINDOWS/temp.jpg")), "picture");
}

TEST(CommandBinary, FailedCommandEndsWithStatusOne) {
  TemporaryMachine machine;
  std::string setting = "KAVELO_MACHINE=" + machine.root().string();
  ProcessResult failed = runProcess(KAVELO_COMMAND_BINARY, {{"/C copy gone.jpg temp.jpg"}, {setting}, {}});
  // The count line follows the error even when nothing was copied.
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.output, "File not found - gone.jpg\r\n        0 file(s) copied\r\n");
}

TEST(CommandBinary, SessionReadsStandardInput) {
  TemporaryMachine machine;
  std::string setting = "KAVELO_MACHINE=" + machine.root().string();
  // Without `/C` the lines come from standard input, and the expected output repeats each one
  // after its prompt.
  ProcessResult session = runProcess(KAVELO_COMMAND_BINARY, {{}, {setting}, "echo hallo\nexit\n"});
  EXPECT_EQ(session.exitStatus, 0);
  EXPECT_EQ(session.output, "C:\\>echo hallo\r\nhallo\r\n\r\nC:\\>exit\r\n");
}

}  // namespace
}  // namespace kavelo::testing
