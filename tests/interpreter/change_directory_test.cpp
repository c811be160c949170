// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "interpreter_fixture.h"
#include "support/recording_host_calls.h"

namespace kavelo::testing {
namespace {

// Runs cd, chdir and bare drive changes through the interpreter and checks the output, the outcome
// and the drive and directory the machine's state holds afterwards. A test types a line with run()
// and reads the effect back through state() or a second run(), so what counts is what outlasts the
// line. C:\WINDOWS\SYSTEM and D:\games, made here, are the folders the lines go to, and E: is left
// out so that lines naming it can be refused. Two parameterized suites cover relative paths and
// refusals.
class ChangeDirectoryTest : public InterpreterTest {
 protected:
  void SetUp() override {
    machine.makeFolder(machine.onC("WINDOWS/SYSTEM"));
    makeDrive('d');
    // In small letters on the host, where WINDOWS is in capitals, so the tests can tell the
    // spelling on disk from the one shown.
    machine.makeFolder(machine.root() / "d" / "games");
  }
};

TEST_F(ChangeDirectoryTest, NewDirectoryHoldsForTheNextInterpreter) {
  LineResult changed = run("cd c:\\windows");
  EXPECT_EQ(changed.outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(changed.output, "");

  EXPECT_EQ(run("cd").output, "C:\\WINDOWS\r\n");
  EXPECT_EQ(state().currentDirectory('C'), "\\WINDOWS");
}

// Every run changes to C:\WINDOWS; from the second on the state holds it
// already. The file stays as it is, and only its folder is written out, in
// case the writer that put it there did not live to.
TEST_F(ChangeDirectoryTest, ChangeToTheDirectoryItIsInLeavesTheStateFileUntouched) {
  ASSERT_EQ(run("cd c:\\windows").outcome, CommandOutcome::Succeeded);
  // Inode and bytes are taken after the first change, so they describe a file that already names
  // C:\WINDOWS.
  const std::filesystem::path stateFile = machine.machine().stateFile();
  struct stat before {};
  ASSERT_EQ(::stat(stateFile.c_str(), &before), 0);
  const std::string bytes = TemporaryMachine::readHostFile(stateFile);

  // Made only now, so that the first change's file operations are not among those counted.
  RecordingHostCalls recording(machine.root());
  EXPECT_EQ(run("cd c:\\windows", recording).outcome, CommandOutcome::Succeeded);

  struct stat after {};
  ASSERT_EQ(::stat(stateFile.c_str(), &after), 0);
  // Equal bytes alone would not do: a new file renamed over the old one could hold the same text,
  // but it would have another inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(TemporaryMachine::readHostFile(stateFile), bytes);
  // An ASSERT, since the lines below index the first operation and must not run on an empty list.
  ASSERT_EQ(recording.operations().size(), 1u);
  EXPECT_EQ(recording.operations()[0].kind, FileOperation::Kind::SyncFolder);
  EXPECT_EQ(recording.operations()[0].path, "");  // the machine folder
  // A change that is one is written as before.
  RecordingHostCalls changing(machine.root());
  EXPECT_EQ(run("cd c:\\windows\\system", changing).outcome, CommandOutcome::Succeeded);
  // Looks for a rename among whatever operations there are, so the test does not fix their number
  // or order.
  EXPECT_TRUE(std::ranges::any_of(changing.operations(),
                                  [](const FileOperation& o) { return o.kind == FileOperation::Kind::Rename; }));
  EXPECT_EQ(state().currentDirectory('C'), "\\WINDOWS\\SYSTEM");
}

TEST_F(ChangeDirectoryTest, WithoutArgumentShowsTheCurrentDriveAtItsRoot) {
  LineResult shown = run("CD");
  EXPECT_EQ(shown.outcome, CommandOutcome::Succeeded);
  // A root keeps its backslash, "C:\", while a deeper directory is shown without one at its end,
  // as "C:\WINDOWS".
  EXPECT_EQ(shown.output, "C:\\\r\n");
}

TEST_F(ChangeDirectoryTest, OnlyADriveShowsThatDrivesDirectory) {
  run("cd d:\\games");
  // The folder is "games" on the host, yet the directory is shown in capitals.
  EXPECT_EQ(run("cd d:").output, "D:\\GAMES\r\n");
  // The current drive stays C:, at its own root.
  EXPECT_EQ(run("cd").output, "C:\\\r\n");
}

TEST_F(ChangeDirectoryTest, NamesAndCommandWordsIgnoreCase) {
  EXPECT_EQ(run("ChDir C:\\wInDoWs\\system").outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(state().currentDirectory('C'), "\\WINDOWS\\SYSTEM");
}

struct RelativeCase {
  const char* start;
  const char* line;
  const char* directory;
};

// GoogleTest prints a parameter with this when a case fails; without it the report would show the
// bytes of the struct's pointers.
std::ostream& operator<<(std::ostream& out, const RelativeCase& c) {
  return out << c.start << " + \"" << c.line << '"';
}

class ChangeDirectoryRelative : public ChangeDirectoryTest, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(ChangeDirectoryRelative, GoesOnFromTheDrivesCurrentDirectory) {
  // Sets the start directly in the state, so a case does not hang on an earlier cd having worked.
  MachineState::setCurrentDirectory(machine.machine(), 'C', GetParam().start);
  EXPECT_EQ(run(GetParam().line).outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(state().currentDirectory('C'), GetParam().directory);
}

// The cases cover a bare name, "..", a jump to the root, a drive without a backslash after it and
// quotes. "cd.." and "cd\" need no blank after the command word, ".." at the root stays at the
// root, and the backslash that ends "c:windows\" is not kept in the state.
INSTANTIATE_TEST_SUITE_P(Paths, ChangeDirectoryRelative,
                         ::testing::Values(RelativeCase{"\\", "cd windows", "\\WINDOWS"},
                                           RelativeCase{"\\WINDOWS", "cd system", "\\WINDOWS\\SYSTEM"},
                                           RelativeCase{"\\WINDOWS\\SYSTEM", "cd..", "\\WINDOWS"},
                                           RelativeCase{"\\WINDOWS\\SYSTEM", "cd\\", "\\"},
                                           RelativeCase{"\\", "cd ..", "\\"},
                                           RelativeCase{"\\", "cd c:windows\\", "\\WINDOWS"},
                                           RelativeCase{"\\", "cd \"windows\"", "\\WINDOWS"}));

struct RefusalCase {
  const char* line;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << '"' << c.line << '"'; }

class ChangeDirectoryRefuses : public ChangeDirectoryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ChangeDirectoryRefuses, WithTheMessageAndNothingChanged) {
  // Written for every case, so that "cd notes.txt" meets a file that exists and is refused for not
  // being a folder.
  machine.writeHostFile(machine.onC("notes.txt"), "x");
  MachineState before = state();
  LineResult refused = run(GetParam().line);
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, line(GetParam().message));
  // Compares the whole state, so a refused line may not move the current drive or any drive's
  // directory either.
  EXPECT_EQ(state(), before);
}

// "wind*" would match WINDOWS if it were expanded, but cd takes no wildcard. A missing drive has
// its own message, whether or not a path follows it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChangeDirectoryRefuses,
    ::testing::Values(RefusalCase{"cd \\nowhere", "Invalid directory"},
                      RefusalCase{"cd \\nowhere\\deeper", "Invalid directory"},
                      RefusalCase{"cd notes.txt", "Invalid directory"},
                      RefusalCase{"cd wind*", "Invalid directory"},
                      RefusalCase{"cd e:\\windows", "Invalid drive"},
                      RefusalCase{"cd e:", "Invalid drive"},
                      RefusalCase{"cd windows system", "Too many parameters"}));

TEST_F(ChangeDirectoryTest, DriveChangeHoldsForTheNextInterpreter) {
  LineResult changed = run("d:");
  EXPECT_EQ(changed.outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(changed.output, "");
  EXPECT_EQ(state().currentDrive(), 'D');
  EXPECT_EQ(run("cd").output, "D:\\\r\n");
}

TEST_F(ChangeDirectoryTest, DriveChangeToAMissingDriveIsRefused) {
  // The blanks around the drive do not count: the line is still read as a drive change and gets
  // that message.
  LineResult refused = run("  E:  ");
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, "Invalid drive\r\n");
  EXPECT_EQ(state().currentDrive(), 'C');
}

TEST_F(ChangeDirectoryTest, CurrentDirectoryOfTheOtherDriveStaysWhereItWas) {
  run("cd c:\\windows");
  run("d:");
  run("cd games");
  EXPECT_EQ(state().currentDirectory('C'), "\\WINDOWS");
  // The state holds the host's spelling, "\games" here and "\WINDOWS" above, though both were
  // typed in small letters; capitals come in only when a directory is shown.
  EXPECT_EQ(state().currentDirectory('D'), "\\games");
  EXPECT_EQ(run("cd c:").output, "C:\\WINDOWS\r\n");
}

}  // namespace
}  // namespace kavelo::testing
