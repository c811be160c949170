// SPDX-License-Identifier: MIT
// A machine folder on a FUSE file system (bindfs over the test's own), one
// whose readers can miss a rename for a moment: fifty runs at once there
// all end well, each with its copy, and leave whole files and nothing of
// their writers'. Skipped, with the reason, where bindfs or /dev/fuse is
// missing or this user may not mount.

#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop_machine.h"
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/runs_at_once.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"

namespace kavelo {
namespace {

constexpr int runsAtOnce = 50;

// bindfs of one folder at another, for as long as it lives.
class BindfsMount {
 public:
  BindfsMount(const std::filesystem::path& below, const std::filesystem::path& at) : at_(at) {
    const std::filesystem::path bindfs = testing::hostProgram("bindfs");
    if (bindfs.empty()) {
      refusal_ = "bindfs is not installed";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      refusal_ = "/dev/fuse is missing or not open to this user";
      return;
    }
    testing::ProcessResult mounted = testing::runProcess(
        bindfs, {{below.string(), at.string()}, {}, "", testing::ErrorStream::Captured});
    struct statfs info {};
    if (mounted.exitStatus != 0 || ::statfs(at.c_str(), &info) != 0 ||
        static_cast<long>(info.f_type) != testing::fuseSuperMagic) {
      refusal_ = "bindfs could not mount here: " + mounted.output;
      return;
    }
    mounted_ = true;
  }
  ~BindfsMount() {
    if (!mounted_) return;
    const std::filesystem::path fusermount = testing::hostProgram("fusermount");
    if (!fusermount.empty() && testing::runProcess(fusermount, {{"-u", at_.string()}, {}, ""}).exitStatus == 0) return;
    testing::runProcess(testing::hostProgram("umount"), {{at_.string()}, {}, ""});
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  // Why there is no mount; empty when there is one.
  const std::string& refusal() const { return refusal_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string refusal_;
};

TEST(FuseRunsAtOnceTest, FiftyRunsAtOnceOnBindfsAllEndWell) {
  testing::TemporaryFolder folder;
  const std::filesystem::path below = folder.path() / "below";
  const std::filesystem::path above = folder.path() / "above";
  std::filesystem::create_directories(below);
  std::filesystem::create_directories(above);
  BindfsMount mount(below, above);
  if (!mount.refusal().empty()) GTEST_SKIP() << mount.refusal();

  {
    testing::SampleMachine machine(above / "machine");
    const std::vector<std::string> names = testing::numberedNames(50);
    machine.setList(names);
    testing::addPictures(machine, names);
    std::vector<std::unique_ptr<testing::RunningProcess>> runs = testing::startRunsAtOnce(machine, runsAtOnce);
    for (auto& run : runs) {
      ASSERT_TRUE(run->started());
      testing::ProcessResult result = run->finish();
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_NE(result.output.find("        1 file(s) copied\r\n"), std::string::npos) << result.output;
    }
    testing::expectAWholeMachineAfterRuns(machine, names);
  }
}

}  // namespace
}  // namespace kavelo
