// SPDX-License-Identifier: MIT
#include "platform/machine/machine_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Stands in for the process's environment, so the results don't depend on who runs the tests. The
// map is moved into the returned function, which therefore outlives the call. A name not in the
// map gives no value, while one set to "" gives an empty string, and EmptyValuesCountAsUnset needs
// that difference.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

struct LocationCase {
  const char* name;
  std::map<std::string, std::string> variables;
  const char* expected;
};
// Makes a failing case show its name instead of its raw bytes.
void PrintTo(const LocationCase& testCase, std::ostream* out) { *out << testCase.name; }

class MachineFolderLocation : public ::testing::TestWithParam<LocationCase> {};

// The folders named needn't exist, as the root is worked out from the variables alone.
TEST_P(MachineFolderLocation, FollowsTheEnvironment) {
  std::optional<MachineFolder> machine = MachineFolder::locate(environmentOf(GetParam().variables));
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->root(), std::filesystem::path(GetParam().expected));
}

// The first usable variable wins, in the order KAVELO_MACHINE, XDG_DATA_HOME, HOME. The first is
// the machine folder itself, while the others are bases to which a fixed tail is added: "/data"
// becomes "/data/kavelo/machine".
INSTANTIATE_TEST_SUITE_P(
    Cases, MachineFolderLocation,
    ::testing::Values(
        LocationCase{"MachineVariableWins",
                     {{"KAVELO_MACHINE", "/srv/dos"}, {"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}},
                     "/srv/dos"},
        LocationCase{"DataHomeWhenNoMachineVariable",
                     {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}},
                     "/data/kavelo/machine"},
        LocationCase{"HomeWhenNeitherIsSet", {{"HOME", "/home/u"}}, "/home/u/.local/share/kavelo/machine"},
        LocationCase{"EmptyValuesCountAsUnset",
                     {{"KAVELO_MACHINE", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                     "/home/u/.local/share/kavelo/machine"},
        LocationCase{"RelativeDataHomeIsIgnored",
                     {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
                     "/home/u/.local/share/kavelo/machine"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Unlike a relative XDG_DATA_HOME, which is passed over, a relative KAVELO_MACHINE is accepted and
// made absolute.
TEST(MachineFolder, RelativeMachineVariableIsTakenFromTheWorkingFolder) {
  std::optional<MachineFolder> machine = MachineFolder::locate(environmentOf({{"KAVELO_MACHINE", "demo"}}));
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->root(), std::filesystem::current_path() / "demo");
}

TEST(MachineFolder, LocatingCreatesNothing) {
  testing::TemporaryFolder folder;
  std::filesystem::path root = folder.path() / "new";
  // The result is dropped because only the effect on the disk counts here.
  MachineFolder::locate(environmentOf({{"KAVELO_MACHINE", root.string()}}));
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(MachineFolder, FirstCreationMakesDriveCAndSaysSoOnce) {
  testing::TemporaryFolder folder;
  // None of a, b and machine exists yet, so the creation has to make the parents too.
  MachineFolder machine(folder.path() / "a" / "b" / "machine");
  EXPECT_FALSE(machine.hasDrive('C'));

  FolderSetup first = machine.ensureCreated();
  ASSERT_TRUE(first.ok()) << first.error.message();
  EXPECT_EQ(first.creation, FolderCreation::Created);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b" / "machine" / "c"));
  EXPECT_TRUE(machine.hasDrive('c'));

  FolderSetup second = machine.ensureCreated();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.creation, FolderCreation::Existing);
}

TEST(MachineFolder, ExistingFolderWithoutDriveCGetsOne) {
  testing::TemporaryFolder folder;
  MachineFolder machine(folder.path());
  // Created tells that drive C: was made, even though the machine's root was there before.
  EXPECT_EQ(machine.ensureCreated().creation, FolderCreation::Created);
  EXPECT_TRUE(machine.hasDrive('C'));
}

TEST(MachineFolder, CreationFailureIsReported) {
  testing::TemporaryFolder folder;
  // A plain file can't hold a folder, so this creation fails even for the superuser.
  std::ofstream(folder.path() / "plain") << "a file where a folder should go";
  FolderSetup setup = MachineFolder(folder.path() / "plain" / "machine").ensureCreated();
  EXPECT_FALSE(setup.ok());
}

TEST(MachineFolder, DriveExistsOnlyWithItsLowerCaseFolder) {
  testing::TemporaryMachine files;
  files.makeFolder(files.root() / "d");
  files.writeHostFile(files.root() / "e", "a file, not a drive");
  // The upper-case name doesn't count, whichever case the drive is asked for in, because the
  // letter is looked up as a lower-case folder.
  files.makeFolder(files.root() / "F");
  const MachineFolder& machine = files.machine();
  EXPECT_TRUE(machine.hasDrive('C'));
  EXPECT_TRUE(machine.hasDrive('d'));
  EXPECT_FALSE(machine.hasDrive('E'));
  EXPECT_FALSE(machine.hasDrive('F'));
  EXPECT_FALSE(machine.hasDrive('Z'));
  EXPECT_FALSE(machine.hasDrive('1'));
  // '@' comes just before 'A' in ASCII, so it tests the lower edge of the letters. A character
  // that is no drive gives an empty path.
  EXPECT_TRUE(machine.driveFolder('@').empty());
}

}  // namespace
}  // namespace kavelo
