// SPDX-License-Identifier: MIT
// The built programs under a file-size limit (ulimit -f): a write past it
// is a failed write, as on a full disk, never the end of the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::SampleMachine;

// `ulimit -f 1`: at most 512 bytes a file (dash counts in 512-byte blocks,
// bash in kilobytes; either is far below what the tests write).
ProcessResult runLimited(const std::string& binary, std::vector<std::string> arguments,
                         const SampleMachine& machine) {
  std::vector<std::string> shell{"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", binary};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return testing::runProcess("/bin/sh", ProcessOptions{shell, {machine.setting(), "COMSPEC", "NO87"}, ""});
}

TEST(FaultFileSizeTest, ListPastTheLimitIsDiskFullAndTheOldListStays) {
  SampleMachine machine;
  const std::string list = testing::crLfLines(testing::numberedNames(500));
  machine.setList(list);
  ProcessResult result = runLimited(KAVELO_BINARY, {}, machine);
  EXPECT_EQ(result.exitStatus, 61);
  EXPECT_NE(result.output.find("\r\nDisk full in line "), std::string::npos) << result.output;
  EXPECT_EQ(machine.list(), list);
  EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
}

TEST(FaultFileSizeTest, CopyPastTheLimitFailsAndKeepsTheOldPicture) {
  SampleMachine machine;
  std::ofstream(machine.onC("windows/groot.jpg"), std::ios::binary) << testing::pictureBytes("groot.jpg", 2'000);
  std::ofstream(machine.onC("windows/temp.jpg"), std::ios::binary) << "old picture";
  ProcessResult result =
      runLimited(KAVELO_COMMAND_BINARY, {"/C copy c:\\windows\\groot.jpg c:\\windows\\temp.jpg"}, machine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), "old picture");
  EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavelo
