// SPDX-License-Identifier: MIT
#pragma once
// Runs of the built kavelo at once on one machine folder, and what they
// must leave together.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/sample_machine.h"

namespace kavelo::testing {

// Starts that many runs at once, without COMSPEC and NO87.
inline std::vector<std::unique_ptr<RunningProcess>> startRunsAtOnce(const SampleMachine& machine, int runs) {
  std::vector<std::unique_ptr<RunningProcess>> started;
  for (int i = 0; i < runs; ++i) {
    started.push_back(std::make_unique<RunningProcess>(
        KAVELO_BINARY, ProcessOptions{{}, {machine.setting(), "COMSPEC", "NO87"}, ""}));
  }
  return started;
}

// A whole list of these names, a whole picture, nothing of the writers'
// and a state that reads C:\WINDOWS as the current directory.
inline void expectAWholeMachineAfterRuns(const SampleMachine& machine, const std::vector<std::string>& names) {
  EXPECT_TRUE(isCompleteList(machine.list(), names));
  EXPECT_TRUE(wholePictureName(machine.read(machine.onC("windows/temp.jpg"))));
  EXPECT_EQ(leftoversOf(machine), std::vector<std::string>{});
  EXPECT_EQ(machine.runCommand("cd").output, "C:\\WINDOWS\r\n");
}

}  // namespace kavelo::testing
