// SPDX-License-Identifier: MIT
// Twenty runs of the built kavelo at once on one machine folder, each
// reading, shuffling and rewriting the same list and copying to the same
// temp.jpg: whoever looks meanwhile sees only whole lists and whole
// pictures, every run ends well, and the machine's state can still be read.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/runs_at_once.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

constexpr int runsAtOnce = 20;

// Reads the list and the picture over and over while the runs go on, and
// notes anything that is not whole.
class Onlooker {
 public:
  Onlooker(const SampleMachine& machine, const std::vector<std::string>& names)
      : thread_([this, &machine, &names] { look(machine, names); }) {}
  ~Onlooker() { stop(); }
  Onlooker(const Onlooker&) = delete;
  Onlooker& operator=(const Onlooker&) = delete;

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int looks() const { return looks_; }
  const std::vector<std::string>& sightings() const { return sightings_; }

 private:
  void look(const SampleMachine& machine, const std::vector<std::string>& names) {
    const std::filesystem::path picture = machine.onC("windows/temp.jpg");
    bool wholePictureSeen = false;
    while (!done_) {
      ++looks_;
      const std::string list = machine.list();
      if (!testing::isCompleteList(list, names)) sightings_.push_back("a list of " + std::to_string(list.size()) + " bytes");
      std::error_code ignored;
      if (!std::filesystem::exists(picture, ignored)) continue;
      const std::string bytes = machine.read(picture);
      // The first copy makes temp.jpg empty before it puts the picture in.
      if (bytes.empty() && !wholePictureSeen) continue;
      if (testing::wholePictureName(bytes)) {
        wholePictureSeen = true;
        continue;
      }
      sightings_.push_back("a temp.jpg of " + std::to_string(bytes.size()) + " bytes");
    }
  }

  std::atomic<bool> done_{false};
  int looks_ = 0;
  std::vector<std::string> sightings_;
  std::thread thread_;
};

TEST(FaultConcurrentTest, TwentyRunsAtOnceLeaveWholeListsAndAReadableMachine) {
  SampleMachine machine;
  const std::vector<std::string> names = testing::numberedNames(500);
  machine.setList(names);
  testing::addPictures(machine, names);
  ASSERT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));

  Onlooker onlooker(machine, names);
  std::vector<std::unique_ptr<testing::RunningProcess>> runs = testing::startRunsAtOnce(machine, runsAtOnce);
  for (auto& run : runs) {
    ASSERT_TRUE(run->started());
    ProcessResult result = run->finish();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("        1 file(s) copied\r\nHet proces heeft "), std::string::npos) << result.output;
  }
  onlooker.stop();

  EXPECT_GT(onlooker.looks(), 0);
  EXPECT_EQ(onlooker.sightings(), std::vector<std::string>{});
  testing::expectAWholeMachineAfterRuns(machine, names);
}

}  // namespace
}  // namespace kavelo
