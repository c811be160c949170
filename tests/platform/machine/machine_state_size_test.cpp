// SPDX-License-Identifier: MIT
// A state file far larger than any state the machine keeps is not read at
// all, even when its lines have the state's form: the machine is at the
// roots of drive C:.

#include "platform/machine/machine_state.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

std::string stateWithDirectoryOf(std::size_t parts) {
  std::string directory;
  for (std::size_t i = 0; i < parts; ++i) directory += "\\" + std::string(250, static_cast<char>('a' + i % 26));
  return "kavelo machine state 1\ndrive C\ndir C " + directory + "\nend\n";
}

TEST(MachineStateSizeTest, StateFarLargerThanAnyIsNotRead) {
  testing::TemporaryMachine files;
  // A few parts are read as they are, so the form itself is sound.
  const std::string small = stateWithDirectoryOf(4);
  files.writeHostFile(files.machine().stateFile(), small);
  ASSERT_EQ(MachineState::load(files.machine()).currentDirectory('C').size(), 4u * 251u);

  const std::string huge = stateWithDirectoryOf(400);
  ASSERT_GT(huge.size(), 64u * 1024u);
  files.writeHostFile(files.machine().stateFile(), huge);
  EXPECT_EQ(MachineState::load(files.machine()), MachineState{});
}

}  // namespace
}  // namespace kavelo
