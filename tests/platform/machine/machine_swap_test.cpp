// SPDX-License-Identifier: MIT
// The machine folder swapped for another between its judgement and its
// use: the judged folder is the one used, or the swapped-in one is
// refused, and nothing of the run goes into what was swapped in.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host_walk.h"
#include "platform/machine/machine_file.h"
#include "platform/machine/machine_folder.h"
#include "platform/machine/machine_lock.h"
#include "platform/machine/machine_owner.h"
#include "support/process_as_user.h"
#include "support/temporary_machine.h"
#include "support/tree_snapshot.h"

namespace kavelo {
namespace {

enum class AtCheck {
  Folder,           // the machine folder, the runner's own
  LinkOfAnother,    // another user's link to a folder of the runner (the look judges the folder above)
};
enum class SwappedIn {
  OwnLinkElsewhere,  // a link of the runner's own to a folder elsewhere
  FolderOfAnother,   // a folder of another user
};
enum class Outcome { JudgedFolderUsed, Refused };
enum class Needs { AnyUser, Root };

struct SwapCase {
  const char* name;
  AtCheck atCheck;
  SwappedIn swappedIn;
  Needs needs;
  Outcome outcome;
};

void PrintTo(const SwapCase& swapCase, std::ostream* out) { *out << swapCase.name; }

class MachineSwappedAfterItsJudgement : public ::testing::TestWithParam<SwapCase> {
 protected:
  void TearDown() override { holdWalkBase({}, HostDescriptor()); }

  void makeFolderOfAnother(const std::filesystem::path& path) {
    std::filesystem::create_directory(path);
    ASSERT_EQ(::chown(path.c_str(), testing::nobodyUser, testing::nobodyGroup), 0);
  }

  testing::TemporaryFolder folder;
};

TEST_P(MachineSwappedAfterItsJudgement, NothingOfTheRunGoesIntoWhatWasSwappedIn) {
  const SwapCase& swapCase = GetParam();
  if (swapCase.needs == Needs::Root && !testing::runningAsRoot()) {
    GTEST_SKIP() << "needs root: only the superuser makes files of another user";
  }
  const std::filesystem::path root = folder.path() / "machine";
  const std::filesystem::path judged = folder.path() / "judged";
  const std::filesystem::path swapped = folder.path() / "swapped-in";
  std::filesystem::create_directory(judged);
  std::filesystem::create_directory(judged / "c");
  if (swapCase.atCheck == AtCheck::Folder) {
    std::filesystem::rename(judged, root);
  } else {
    std::filesystem::create_directory_symlink(judged, root);
    ASSERT_EQ(::lchown(root.c_str(), testing::nobodyUser, testing::nobodyGroup), 0);
  }
  if (swapCase.swappedIn == SwappedIn::FolderOfAnother) {
    makeFolderOfAnother(swapped);
  } else {
    std::filesystem::create_directory(swapped);
  }
  MachineFolder machine(root);

  ASSERT_EQ(foreignMachineRefusal(machine, "kavelo"), std::nullopt);
  // The moment between the look and the use: the folder goes, and another
  // takes its name.
  if (swapCase.atCheck == AtCheck::Folder) {
    std::filesystem::rename(root, judged);
  } else {
    std::filesystem::remove(root);
  }
  std::filesystem::path swappedIn = swapped;
  if (swapCase.swappedIn == SwappedIn::OwnLinkElsewhere) {
    std::filesystem::create_directory_symlink(swapped, root);
  } else {
    std::filesystem::rename(swapped, root);
    swappedIn = root;
  }
  ASSERT_TRUE(std::filesystem::is_directory(swappedIn / ".") && std::filesystem::equivalent(root, swappedIn))
      << "the swap did not happen";
  const std::vector<std::string> before = testing::treeSnapshot(swappedIn);

  FolderSetup setup = machine.ensureCreated([&machine] { return heldMachineRefusal(machine, "kavelo"); });
  if (swapCase.outcome == Outcome::Refused) {
    ASSERT_TRUE(setup.refusal.has_value());
    EXPECT_NE(setup.refusal->find("belongs to nobody"), std::string::npos) << *setup.refusal;
  } else {
    ASSERT_TRUE(setup.ok()) << setup.error.message();
    {
      MachineLock lock(machine);
      ASSERT_TRUE(lock.status().ok());
      ASSERT_TRUE(replaceMachineFile(machine.stateFile(), "C:\\WINDOWS", LastLink::Followed, 0644).ok());
    }
    EXPECT_TRUE(std::filesystem::exists(judged / "state.lock"));
    EXPECT_EQ(readMachineFile(judged / "state", 100), "C:\\WINDOWS");
  }
  EXPECT_EQ(testing::treeSnapshot(swappedIn), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineSwappedAfterItsJudgement,
    ::testing::Values(SwapCase{"ForOwnLinkElsewhere", AtCheck::Folder, SwappedIn::OwnLinkElsewhere, Needs::AnyUser,
                               Outcome::JudgedFolderUsed},
                      SwapCase{"ForFolderOfAnother", AtCheck::Folder, SwappedIn::FolderOfAnother, Needs::Root,
                               Outcome::JudgedFolderUsed},
                      SwapCase{"FromLinkOfAnotherToFolderOfAnother", AtCheck::LinkOfAnother,
                               SwappedIn::FolderOfAnother, Needs::Root, Outcome::Refused}),
    [](const ::testing::TestParamInfo<SwapCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kavelo
