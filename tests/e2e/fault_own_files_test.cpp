// SPDX-License-Identifier: MIT
// Files of the user's whose names look like what KAVELO's writers make for
// a moment (older passing names, "state." and six letters, ".kavelo-"
// notes, a first name after another folder's inode), in the machine folder and in the folder at the end of the link
// that temp.jpg is: runs, copies and changes of the state, some of them
// killed at random moments (SIGKILL, which nothing can catch), never remove
// them nor change them, while what the killed writers left is cleared.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.h"
#include "support/left_over_files.h"
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using testing::killWithItsCommand;
using testing::SampleMachine;

constexpr int kills = 40;
constexpr auto longestCampaign = std::chrono::seconds(60);
constexpr std::uint32_t seed = 20261225;

// Every file of these folders, by path, with its contents.
std::map<std::string, std::string> filesIn(const std::vector<std::filesystem::path>& folders) {
  std::map<std::string, std::string> found;
  for (const std::filesystem::path& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      found[entry.path().string()] = testing::TemporaryMachine::readHostFile(entry.path());
    }
  }
  return found;
}

TEST(FaultOwnFilesTest, FilesNamedLikeLeftOversOutlastRunsCopiesAndKills) {
  SampleMachine machine;
  const std::vector<std::string> names = testing::numberedNames(50);
  machine.setList(names);
  testing::addPictures(machine, names);
  std::ofstream(machine.onC("windows/groot.jpg"), std::ios::binary) << testing::pictureBytes("groot.jpg", 200'000);
  // temp.jpg is the user's link to the picture the desktop shows.
  testing::TemporaryFolder outside;
  const std::filesystem::path pictures = outside.path() / "pictures";
  std::filesystem::create_directory(pictures);
  std::ofstream(pictures / "wallpaper.jpg", std::ios::binary) << testing::pictureBytes("wallpaper.jpg");
  std::filesystem::create_symlink(pictures / "wallpaper.jpg", machine.onC("windows/temp.jpg"));

  const std::vector<std::filesystem::path> folders = {machine.root(), machine.onC(""), machine.onC("windows"),
                                                      pictures};
  std::map<std::string, std::string> mine;
  for (const std::filesystem::path& folder : folders) {
    // A writer's first name, but after another folder's inode.
    const std::filesystem::path elsewhere = folder / firstNameFor(1, "Ab3dEf");
    mine[elsewhere.string()] = "mine: " + elsewhere.string();
    std::ofstream(elsewhere, std::ios::binary) << mine[elsewhere.string()];
    for (std::string_view name : testing::namesLikeLeftOvers) {
      const std::filesystem::path path = folder / name;
      // A copy of a machine state, as a user may keep one.
      mine[path.string()] = name.starts_with("state.") ? "kavelo machine state 1\ndrive C\nend\n"
                                                       : "mine: " + path.string();
      std::ofstream(path, std::ios::binary) << mine[path.string()];
    }
  }

  // What a writer killed before the campaign left in each folder.
  std::vector<std::filesystem::path> leftOvers;
  for (const std::filesystem::path& folder : folders) {
    leftOvers.push_back(testing::leftOverNewFile(folder, "Dead01", "half a picture"));
    leftOvers.push_back(testing::leftOverFirstName(folder, "Dead02", "a whole picture, not yet renamed"));
  }

  struct Kind {
    std::vector<std::string> arguments;
    int longestDelayMicroseconds;
  };
  const std::vector<Kind> kinds = {
      {{}, 1'200'000},                                                      // a whole run
      {{"/C copy c:\\windows\\groot.jpg c:\\windows\\temp.jpg"}, 30'000},  // a large copy, through the link
      {{"/C copy c:\\windows\\groot.jpg c:\\groot.jpg"}, 30'000},          // a large copy to a file not there
      {{"/C copy c:\\windows\\groot.jpg c:\\windows\\big.jpg"}, 30'000},  // and beside the pictures
      {{"/C cd c:\\windows"}, 3'000},                                       // a change of state
  };
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pickKind(0, kinds.size() - 1);
  std::bernoulli_distribution killIt(0.75);
  const auto deadline = std::chrono::steady_clock::now() + longestCampaign;
  for (int kill = 0; kill < kills && std::chrono::steady_clock::now() < deadline; ++kill) {
    const Kind& kind = kinds[pickKind(random)];
    std::uniform_int_distribution<int> delay(0, kind.longestDelayMicroseconds);
    const std::string binary = kind.arguments.empty() ? KAVELO_BINARY : KAVELO_COMMAND_BINARY;
    testing::RunningProcess process(binary, {kind.arguments, {machine.setting(), "COMSPEC", "NO87"}, ""});
    ASSERT_TRUE(process.started());
    if (killIt(random)) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      killWithItsCommand(process);
    }
    process.finish();
  }
  // One of each whole, so every folder has had a writer since the last kill.
  ASSERT_EQ(machine.runKavelo().exitStatus, 0);
  ASSERT_EQ(machine.runCommand("copy c:\\windows\\groot.jpg c:\\groot.jpg").exitStatus, 0);
  ASSERT_EQ(machine.runCommand("copy c:\\windows\\groot.jpg c:\\windows\\big.jpg").exitStatus, 0);
  for (const std::filesystem::path& left : leftOvers) EXPECT_FALSE(std::filesystem::exists(left)) << left;

  const std::map<std::string, std::string> found = filesIn(folders);
  for (const auto& [path, contents] : mine) {
    const auto there = found.find(path);
    ASSERT_NE(there, found.end()) << path;
    EXPECT_EQ(there->second, contents) << path;
  }
  // Nothing else is there but what the user and the runs put there.
  std::vector<std::string> others;
  for (const auto& [path, contents] : found) {
    if (mine.contains(path)) continue;
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.starts_with(".kavelo-")) others.push_back(path);
  }
  EXPECT_EQ(others, std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_symlink(machine.onC("windows/temp.jpg")));
}

}  // namespace
}  // namespace kavelo
