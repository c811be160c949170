// SPDX-License-Identifier: MIT
// A machine state that is a symbolic link: read through the user's own
// link only, and replaced by a plain file at the first change, so that no
// change of directory writes outside the machine.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/machine/machine_state.h"
#include "support/process_as_user.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

enum class LinkOwner { Self, OtherUser };

struct StateLinkCase {
  const char* name;
  LinkOwner owner;
  const char* loadedDirectory;  // the current directory of C: that the state gives
};

void PrintTo(const StateLinkCase& linkCase, std::ostream* out) { *out << linkCase.name; }

class StateThatIsALink : public ::testing::TestWithParam<StateLinkCase> {};

TEST_P(StateThatIsALink, IsReadThroughOwnLinksOnlyAndReplacedByAPlainFile) {
  const StateLinkCase& linkCase = GetParam();
  if (linkCase.owner == LinkOwner::OtherUser && !testing::runningAsRoot()) {
    GTEST_SKIP() << "needs root: only the superuser makes a link of another user";
  }
  testing::TemporaryMachine files;
  files.makeFolder(files.onC("windows"));
  const std::filesystem::path outside = files.root().parent_path() / "kept-state";
  const std::string kept = "kavelo machine state 1\ndrive C\ndir C \\windows\nend\n";
  files.writeHostFile(outside, kept);
  const std::filesystem::path state = files.machine().stateFile();
  std::filesystem::create_symlink(outside, state);
  if (linkCase.owner == LinkOwner::OtherUser) {
    ASSERT_EQ(::lchown(state.c_str(), testing::nobodyUser, testing::nobodyGroup), 0);
  }

  EXPECT_EQ(MachineState::load(files.machine()).currentDirectory('C'), linkCase.loadedDirectory);
  ASSERT_TRUE(MachineState::setCurrentDrive(files.machine(), 'C').ok());
  EXPECT_FALSE(std::filesystem::is_symlink(state));
  EXPECT_TRUE(std::filesystem::is_regular_file(state));
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(outside), kept);
  EXPECT_EQ(MachineState::load(files.machine()).currentDirectory('C'), linkCase.loadedDirectory);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateThatIsALink,
                         ::testing::Values(StateLinkCase{"OwnLink", LinkOwner::Self, "\\windows"},
                                           StateLinkCase{"LinkOfAnotherUser", LinkOwner::OtherUser, "\\"}),
                         [](const ::testing::TestParamInfo<StateLinkCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kavelo
