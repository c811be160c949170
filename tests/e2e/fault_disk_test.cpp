// SPDX-License-Identifier: MIT
// The built kavelo on a disk that fills up under it: while the list is
// rewritten and while the picture is copied. What was there stays whole,
// nothing half made stays behind, and the run says what went wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/sample_machine.h"
#include "support/small_disk.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;
using testing::SmallDisk;

const std::string locationText = " in line No line number in module KAVELO   at address ";
constexpr std::uint64_t block = 4096;

TEST(FaultDiskTest, DiskFillingUpDuringTheRewriteEndsTheRunAndKeepsTheOldList) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser mounts a small disk";
  struct Case {
    const char* name;
    std::uint64_t room;
  };
  // The new list takes three blocks: it is cut off after one or two.
  const std::vector<Case> cases = {
      {"room for one block of the new list", block},
      {"room for all but the last block of the new list", 2 * block},
  };
  const std::vector<std::string> names = testing::numberedNames(500);
  const std::string list = testing::crLfLines(names);
  ASSERT_GT(list.size(), 2 * block);
  ASSERT_LE(list.size(), 3 * block);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    SampleMachine machine(disk.path() / "machine");
    machine.setList(list);
    disk.fillLeaving(c.room);
    ASSERT_EQ(disk.freeBytes(), c.room);

    ProcessResult result = machine.runKavelo();
    EXPECT_EQ(result.exitStatus, 61);
    // The buffer that no longer fits is written while an entry is.
    EXPECT_TRUE(result.output.ends_with("\r\nDisk full" + locationText + "0B2A:0ECA\r\n")) << result.output;
    // The run stops before its commands.
    EXPECT_EQ(result.output.find("file(s) copied"), std::string::npos) << result.output;
    EXPECT_EQ(machine.list(), list);
    EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
    EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
    // What the run took is free again.
    EXPECT_EQ(disk.freeBytes(), c.room);
  }
}

TEST(FaultDiskTest, DiskFillingUpDuringTheCopyKeepsTheOldPictureAndEndsWithAFailedCommand) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser mounts a small disk";
  struct Case {
    const char* name;
    std::optional<std::string> oldPicture;  // temp.jpg before the run
  };
  const std::vector<Case> cases = {
      {"temp.jpg there before", testing::pictureBytes("oud.jpg")},
      {"no temp.jpg before", std::nullopt},
  };
  // Some 560 KB on a disk of 1 MB: it fits once, not twice.
  const std::string largePicture = testing::pictureBytes("groot.jpg", 20'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    SampleMachine machine(disk.path() / "machine");
    machine.setList(std::vector<std::string>{"groot.jpg"});
    std::ofstream(machine.onC("windows/groot.jpg"), std::ios::binary) << largePicture;
    if (c.oldPicture) std::ofstream(machine.onC("windows/temp.jpg"), std::ios::binary) << *c.oldPicture;
    ASSERT_EQ(machine.read(machine.onC("windows/groot.jpg")), largePicture);
    // The machine's state is there already, so that the run's commands
    // only put it in place again.
    ASSERT_EQ(machine.runCommand("cd c:\\").exitStatus, 0);
    ASSERT_GT(disk.freeBytes(), block);
    ASSERT_LT(disk.freeBytes(), largePicture.size());
    const std::uint64_t freeBefore = disk.freeBytes();

    ProcessResult result = machine.runKavelo();
    // The run goes on to its end; only the command failed.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("Achtergrond wordt: groot.jpg\r\n\r\n"
                                 "Insufficient disk space\r\n"
                                 "        0 file(s) copied\r\n"
                                 "Het proces heeft "),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(result.output.ends_with(" seconden geduurd.....\r\n")) << result.output;
    EXPECT_EQ(machine.list(), "groot.jpg\r\n");
    if (c.oldPicture) {
      EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), *c.oldPicture);
    } else {
      EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
    }
    EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
    EXPECT_EQ(disk.freeBytes(), freeBefore);
  }
}

}  // namespace
}  // namespace kavelo
