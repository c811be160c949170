// SPDX-License-Identifier: MIT
// Runs, copies and changes of the machine's state killed (SIGKILL, which
// nothing can catch) at random moments: once the next run has been, the
// machine folder holds only what the user put there, temp.jpg, the state
// and its lock. Whatever a killed writer had made of its new file is gone.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.h"
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::killWithItsCommand;
using testing::SampleMachine;

constexpr int kills = 90;
constexpr auto longestCampaign = std::chrono::seconds(90);
constexpr std::uint32_t seed = 20260112;

std::set<std::string> everythingIn(const std::filesystem::path& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(entry.path().lexically_relative(root).string());
  }
  return names;
}

TEST(FaultCrashTest, KilledWritersLeaveNothingOnceTheNextRunHasBeen) {
  SampleMachine machine;
  const std::vector<std::string> names = testing::numberedNames(200);
  machine.setList(names);
  testing::addPictures(machine, names);
  // A picture large enough that a copy is often killed half way.
  std::ofstream(machine.onC("windows/groot.jpg"), std::ios::binary) << testing::pictureBytes("groot.jpg", 200'000);
  std::set<std::string> expected = everythingIn(machine.root());
  for (const char* made : {"c/windows/temp.jpg", "state", "state.lock", "current-picture"}) expected.insert(made);

  struct Kind {
    std::vector<std::string> arguments;
    int longestDelayMicroseconds;
  };
  const std::vector<Kind> kinds = {
      {{}, 1'200'000},                                                          // a whole run
      {{"/C copy c:\\windows\\groot.jpg c:\\windows\\temp.jpg"}, 30'000},      // a large copy
      {{"/C cd c:\\windows"}, 3'000},                                           // a change of state
  };
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pickKind(0, kinds.size() - 1);
  const auto deadline = std::chrono::steady_clock::now() + longestCampaign;
  for (int kill = 0; kill < kills && std::chrono::steady_clock::now() < deadline; ++kill) {
    const Kind& kind = kinds[pickKind(random)];
    std::uniform_int_distribution<int> delay(0, kind.longestDelayMicroseconds);
    const std::string& binary = kind.arguments.empty() ? std::string(KAVELO_BINARY) : std::string(KAVELO_COMMAND_BINARY);
    testing::RunningProcess process(binary, {kind.arguments, {machine.setting(), "COMSPEC", "NO87"}, ""});
    ASSERT_TRUE(process.started());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    killWithItsCommand(process);
    process.finish();
  }

  ASSERT_EQ(machine.runKavelo().exitStatus, 0);
  std::set<std::string> found = everythingIn(machine.root());
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  std::ranges::set_difference(found, expected, std::back_inserter(extra));
  std::ranges::set_difference(expected, found, std::back_inserter(missing));
  EXPECT_EQ(extra, std::vector<std::string>{});
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace kavelo
