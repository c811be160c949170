// SPDX-License-Identifier: MIT
// The built kavelo where the list cannot be rewritten: on a disk that
// takes no writes at all, and in a folder the user may not write in. The
// run says so in its fatal report and the list stays as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process_as_user.h"
#include "support/sample_machine.h"
#include "support/small_disk.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

const std::string locationText = " in line No line number in module KAVELO   at address ";
// Where the run stands when the list will not open for writing.
const std::string atTheOpenForWriting = "0B2A:0E45\r\n";

TEST(FaultProtectedTest, WriteProtectedDiskRefusesTheRewriteWithPermissionDenied) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser mounts a small disk";
  testing::SmallDisk disk("1m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  SampleMachine machine(disk.path() / "machine");
  const std::string list = machine.list();
  ASSERT_TRUE(disk.makeReadOnly());

  ProcessResult result = machine.runKavelo();
  EXPECT_EQ(result.exitStatus, 70);
  // The list was read and shuffled; only its rewrite was refused.
  EXPECT_NE(result.output.find("Achtergrond wordt: "), std::string::npos) << result.output;
  EXPECT_TRUE(result.output.ends_with("\r\nPermission denied" + locationText + atTheOpenForWriting))
      << result.output;
  EXPECT_EQ(machine.list(), list);
  EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
}

// The superuser may write in any folder; an ordinary user is what this
// needs, so the superuser runs the program as nobody, on a machine nobody
// owns, from copies of the programs that nobody can reach. Empty when
// nobody cannot reach even those.
std::string programForOrdinaryUser(const testing::TemporaryFolder& folder, const SampleMachine& machine) {
  std::filesystem::path bin = folder.path() / "bin";
  std::string kavelo = testing::copyThatUserCanRun(KAVELO_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
  std::string command =
      testing::copyThatUserCanRun(KAVELO_COMMAND_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
  if (kavelo.empty() || command.empty()) return {};
  std::filesystem::remove(machine.onC("COMMAND.COM"));
  std::filesystem::create_symlink(command, machine.onC("COMMAND.COM"));
  return kavelo;
}

ProcessResult runAsOrdinaryUser(const std::string& program, const SampleMachine& machine) {
  if (!testing::runningAsRoot()) return machine.runKavelo();
  return testing::runProcessAsUser(program, {{}, {machine.setting()}, ""}, testing::nobodyUser, testing::nobodyGroup);
}

void giveToNobody(const std::filesystem::path& root) {
  ASSERT_EQ(::chown(root.c_str(), testing::nobodyUser, testing::nobodyGroup), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), testing::nobodyUser, testing::nobodyGroup), 0) << entry.path();
  }
}

TEST(FaultProtectedTest, ListFolderWithoutWritePermissionRefusesTheRewriteAndKeepsTheList) {
  testing::TemporaryFolder folder(testing::Reach::AnyUser);
  // Nobody must reach the machine through the folder it is in.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  SampleMachine machine(folder.path() / "machine");
  const std::string list = machine.list();
  std::string program = KAVELO_BINARY;
  if (testing::runningAsRoot()) {
    program = programForOrdinaryUser(folder, machine);
    if (program.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path() << ", where the test runs";
    giveToNobody(machine.root());
  }
  // The list itself may still be written: only its folder is closed.
  ASSERT_EQ(::chmod(machine.onC("").c_str(), 0555), 0);

  ProcessResult result = runAsOrdinaryUser(program, machine);
  EXPECT_EQ(result.exitStatus, 75) << result.output;
  EXPECT_NE(result.output.find("Achtergrond wordt: "), std::string::npos) << result.output;
  EXPECT_TRUE(result.output.ends_with("\r\nPath/File access error" + locationText + atTheOpenForWriting))
      << result.output;
  EXPECT_EQ(machine.list(), list);
  EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
  EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavelo
