// SPDX-License-Identifier: MIT
// The lock on the machine's state, as the built kavelo-command meets it: a
// lock file another user made, and a wait for a lock someone else holds.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "platform/machine/machine_state.h"
#include "support/child_processes.h"
#include "support/numbered_pictures.h"
#include "support/process_as_user.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/wait_until.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

TEST(FaultStateLockTest, LockFileOfAnotherUserDoesNotStopAChange) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser starts a program as another user";
  testing::TemporaryFolder folder(testing::Reach::AnyUser);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  SampleMachine machine(folder.path() / "machine");
  // The machine is shared: everyone may change it. The superuser's first
  // change made the lock file, readable by all but writable by its owner.
  ASSERT_EQ(machine.runCommand("cd c:\\").exitStatus, 0);
  ASSERT_EQ(::chmod(machine.root().c_str(), 0777), 0);
  // Whatever the umask made of the copied folders, nobody may enter them.
  for (const char* folderOnC : {"", "windows"}) ASSERT_EQ(::chmod(machine.onC(folderOnC).c_str(), 0755), 0);
  ASSERT_EQ(::chmod((machine.root() / "state.lock").c_str(), 0644), 0);

  ProcessResult changed = testing::runProcessAsUser(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, {machine.setting()}, ""},
                                                    testing::nobodyUser, testing::nobodyGroup);
  if (changed.exitStatus == 126) GTEST_SKIP() << "nobody cannot reach the built program from this checkout";
  EXPECT_EQ(changed.exitStatus, 0) << changed.output;
  EXPECT_EQ(changed.output, "");
  EXPECT_EQ(MachineState::load(MachineFolder(machine.root())).currentDirectory('C'), "\\windows");
}

TEST(FaultStateLockTest, SignalEndsTheWaitForTheLockWithoutTheChange) {
  SampleMachine machine;
  ASSERT_EQ(machine.runCommand("cd c:\\").exitStatus, 0);
  int lock = ::open((machine.root() / "state.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // Held until the test is done, or for so long that a program that does
  // not give up still ends, and shows it by the time it took.
  constexpr auto holding = std::chrono::seconds(60);
  std::promise<void> done;
  std::thread release([lock, holding, ended = done.get_future()] {
    ended.wait_for(holding);
    ::close(lock);
  });

  testing::RunningProcess change(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, {machine.setting()}, ""});
  ASSERT_TRUE(change.started());
  EXPECT_TRUE(testing::waitUntil([&] { return testing::waitsForALock(change.pid()); }));
  const auto sent = std::chrono::steady_clock::now();
  change.sendSignal(SIGTERM);
  ProcessResult ended = change.finish();
  const auto took = std::chrono::steady_clock::now() - sent;
  done.set_value();
  release.join();

  EXPECT_EQ(ended.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(ended.output, "");
  EXPECT_LT(took, holding / 2);
  EXPECT_EQ(MachineState::load(MachineFolder(machine.root())).currentDirectory('C'), "\\");
  EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavelo
