// SPDX-License-Identifier: MIT
#include "platform/machine/machine_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/left_over_files.h"
#include "support/small_disk.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// GoogleTest builds a fresh fixture object for each test, so tests here share no machine folder
// and start without a state file. The tests make changes through the static calls of MachineState,
// which write the file, and then judge the result twice over: by loading it again, and by the
// exact bytes that stateText() reads. writeState() goes the other way and plants a text for load()
// to judge.
class MachineStateTest : public ::testing::Test {
 protected:
  void writeState(const std::string& text) const { files.writeHostFile(files.machine().stateFile(), text); }
  std::string stateText() const { return testing::TemporaryMachine::readHostFile(files.machine().stateFile()); }
  // A current drive counts only while its folder is there.
  void makeDrives(std::string_view letters) const {
    // The folder of a drive has the letter in lower case, so "D" makes the folder d under the
    // root.
    for (char letter : letters) files.makeFolder(files.root() / std::string(1, static_cast<char>(std::tolower(letter))));
  }

  testing::TemporaryMachine files;
};

TEST_F(MachineStateTest, MissingStateIsDriveCAtTheRoots) {
  MachineState state = MachineState::load(files.machine());
  EXPECT_EQ(state.currentDrive(), 'C');
  for (char drive = 'A'; drive <= 'Z'; ++drive) EXPECT_EQ(state.currentDirectory(drive), "\\");
  EXPECT_EQ(state, MachineState{});
}

TEST_F(MachineStateTest, ChangesOutlastTheProgramThatMadeThem) {
  // Without the folder d, the load below would give the default state instead of drive D.
  makeDrives("D");
  ASSERT_TRUE(MachineState::setCurrentDirectory(files.machine(), 'c', "\\windows").ok());
  ASSERT_TRUE(MachineState::setCurrentDirectory(files.machine(), 'D', "\\games\\old one").ok());
  DosResult<MachineState> last = MachineState::setCurrentDrive(files.machine(), 'd');
  ASSERT_TRUE(last.ok());

  MachineState loaded = MachineState::load(files.machine());
  EXPECT_EQ(loaded, last.value);
  EXPECT_EQ(loaded.currentDrive(), 'D');
  EXPECT_EQ(loaded.currentDirectory('C'), "\\windows");
  EXPECT_EQ(loaded.currentDirectory('d'), "\\games\\old one");
  EXPECT_EQ(loaded.currentDirectory('E'), "\\");
  // Pins the file's form byte by byte: the drive line, then the directories in letter order, with
  // the letters given as 'c' and 'd' written in upper case. Drive E is at its root and so has no
  // line.
  EXPECT_EQ(stateText(), "kavelo machine state 1\ndrive D\ndir C \\windows\ndir D \\games\\old one\nend\n");
}

// The root is what a drive without a line has, so going back to it must leave the same text as if
// the drive had never moved.
TEST_F(MachineStateTest, ReturningToTheRootDropsTheDrivesLine) {
  MachineState::setCurrentDirectory(files.machine(), 'C', "\\windows");
  MachineState::setCurrentDirectory(files.machine(), 'C', "\\");
  EXPECT_EQ(stateText(), "kavelo machine state 1\ndrive C\nend\n");
}

TEST(MachineStateCoding, EncodeAndDecodeRoundTrip) {
  MachineState state;
  state.changeDrive('z');
  state.changeDirectory('A', "\\x");
  // The name holds a byte that is not valid UTF-8 on its own, a space, and a part of three dots,
  // which is accepted although ".." is refused. Drive Z needs no folder here, because decode()
  // sees the text alone; the folder is looked for by load().
  state.changeDirectory('Z', "\\caf\xe9\\with space\\...");
  std::optional<MachineState> decoded = MachineState::decode(state.encode());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, state);
}

struct BrokenCase {
  const char* name;
  std::string text;
};
void PrintTo(const BrokenCase& testCase, std::ostream* out) { *out << testCase.name; }

// Drive D: is there, so that a state naming it is refused for its own fault.
class BrokenState : public MachineStateTest, public ::testing::WithParamInterface<BrokenCase> {
 protected:
  void SetUp() override { makeDrives("D"); }
};

TEST_P(BrokenState, ReadsAsTheDefault) {
  writeState(GetParam().text);
  // One fault discards the whole state, not just the line at fault. With SameDriveTwice the line
  // "drive D" is sound and the folder d exists, yet the current drive must still read as C.
  EXPECT_EQ(MachineState::load(files.machine()), MachineState{});
}

// CurrentDriveWithoutFolder is well formed and fails just because the folder e is missing, which
// also drops its directory for C. Binary gives its length, 3 control bytes, a space and 7 letters
// making 11, because a string built from the bare literal would end at the leading zero byte and
// merely repeat Empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenState,
    ::testing::Values(
        BrokenCase{"Empty", ""},
        BrokenCase{"OtherFormat", "kavelo machine state 2\ndrive D\nend\n"},
        BrokenCase{"CutShort", "kavelo machine state 1\ndrive D\n"},
        BrokenCase{"NoLastLineEnd", "kavelo machine state 1\ndrive D\nend"},
        BrokenCase{"SomethingAfterTheEnd", "kavelo machine state 1\ndrive D\nend\n\n"},
        BrokenCase{"NoDrive", "kavelo machine state 1\ndir D \\x\nend\n"},
        BrokenCase{"TwoDrives", "kavelo machine state 1\ndrive D\ndrive E\nend\n"},
        BrokenCase{"LowerCaseDrive", "kavelo machine state 1\ndrive d\nend\n"},
        BrokenCase{"DriveThatIsNoLetter", "kavelo machine state 1\ndrive 3\nend\n"},
        BrokenCase{"RelativeDirectory", "kavelo machine state 1\ndrive D\ndir C windows\nend\n"},
        BrokenCase{"ParentInDirectory", "kavelo machine state 1\ndrive D\ndir C \\..\\etc\nend\n"},
        BrokenCase{"EmptyPartInDirectory", "kavelo machine state 1\ndrive D\ndir C \\a\\\\b\nend\n"},
        BrokenCase{"SameDriveTwice", "kavelo machine state 1\ndrive D\ndir C \\a\ndir C \\b\nend\n"},
        BrokenCase{"UnknownLine", "kavelo machine state 1\ndrive D\ncolour blue\nend\n"},
        BrokenCase{"CurrentDriveWithoutFolder", "kavelo machine state 1\ndrive E\ndir C \\windows\nend\n"},
        BrokenCase{"CarriageReturns", "kavelo machine state 1\r\ndrive D\r\nend\r\n"},
        BrokenCase{"Binary", std::string("\0\xff\x1a garbage", 11)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MachineStateTest, RefusedChangesLeaveTheStateAlone) {
  // A state other than the default comes first, so that a refused change which reset the file
  // would show in the comparison at the end.
  MachineState::setCurrentDirectory(files.machine(), 'C', "\\windows");
  std::string before = stateText();
  EXPECT_EQ(MachineState::setCurrentDrive(files.machine(), '?').status.error, DosError::InvalidDrive);
  // The directory is a valid one, so the error can come from the drive alone.
  EXPECT_EQ(MachineState::setCurrentDirectory(files.machine(), '1', "\\").status.error, DosError::InvalidDrive);
  // In order: no leading backslash, a parent part, an empty part, a backslash at the end, nothing
  // at all, a line end, and a forward slash. A line end written as it stands would split the "dir"
  // line of the state in two.
  for (const char* directory : {"windows", "\\..", "\\a\\\\b", "\\a\\", "", "\\a\nb", "\\a/b"}) {
    EXPECT_EQ(MachineState::setCurrentDirectory(files.machine(), 'C', directory).status.error, DosError::PathNotFound)
        << directory;
  }
  EXPECT_EQ(stateText(), before);
}

TEST(MachineStateFailure, MachineFolderThatIsGoneIsReported) {
  testing::TemporaryFolder folder;
  MachineFolder gone(folder.path() / "gone");
  DosResult<MachineState> result = MachineState::setCurrentDrive(gone, 'D');
  EXPECT_FALSE(result.ok());
  // A failed change must not create the machine folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "gone"));
}

// A change in a child process whose files may grow to `limit` bytes at
// most: the state's text is cut short there. Whether the change was made.
bool changedWithFileSizeLimit(const MachineFolder& machine, rlim_t limit) {
  // The limit and the ignored signal belong to a process, so a child takes them on and the test's
  // own process keeps its settings. Ignoring SIGXFSZ makes a write beyond the limit fail with an
  // error the code can report, where the default action would kill the child.
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::_exit(MachineState::setCurrentDirectory(machine, 'C', "\\").ok() ? 0 : 1);
  }
  int status = 0;
  // A failed fork or wait counts as "changed", so that the caller, who expects false, fails rather
  // than passes without having tried anything.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return true;
  // Exit status 1 is the child's word for a refused change. Status 0 gives true, and so does a
  // child killed by a signal, since a crash is no orderly refusal.
  return !WIFEXITED(status) || WEXITSTATUS(status) != 1;
}

TEST(MachineStateFailure, StateThatCannotBeWrittenWholeKeepsTheOldOne) {
  struct Case {
    const char* name;
    bool onSmallDisk;  // else the file size limit cuts the write short
  };
  for (const Case& c : std::vector<Case>{{"a write cut short", false}, {"a full disk", true}}) {
    SCOPED_TRACE(c.name);
    if (c.onSmallDisk && !testing::runningAsRoot()) continue;  // mounting a small disk needs the superuser
    testing::TemporaryFolder folder;
    std::optional<testing::SmallDisk> disk;
    if (c.onSmallDisk) disk.emplace("64k");
    if (disk && !disk->mounted()) continue;  // no tmpfs can be mounted here
    const std::filesystem::path root = (disk ? disk->path() : folder.path()) / "machine";
    const MachineFolder machine(root);
    std::filesystem::create_directories(root / "c" / "windows");
    // The old state is written while there is still room, so the later failure has something to
    // preserve.
    ASSERT_TRUE(MachineState::setCurrentDirectory(machine, 'C', "\\windows").ok());
    const std::string before = testing::TemporaryMachine::readHostFile(machine.stateFile());
    if (disk) {
      // No block is left for the new state's text.
      disk->fillLeaving(0);
      ASSERT_EQ(disk->freeBytes(), 0u);
      EXPECT_FALSE(MachineState::setCurrentDirectory(machine, 'C', "\\").ok());
    } else {
      ASSERT_GT(before.size(), 4u);
      // The new text would be 35 bytes ("kavelo machine state 1", "drive C" and "end", with their
      // line ends), so a limit of 4 stops it after "kave".
      EXPECT_FALSE(changedWithFileSizeLimit(machine, 4));
    }
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(machine.stateFile()), before);
    // The full listing also shows that the failed attempt left no partly written file behind.
    EXPECT_EQ(testing::TemporaryMachine::namesIn(root), (std::vector<std::string>{"c", "state", "state.lock"}));
  }
}

// The lock is held through a descriptor of the file, so it is readable by
// those who may change the state (who may write in the machine folder)
// alone: its owner, the folder's group where the group may write there,
// everyone where everyone may.
TEST(MachineStateModes, FirstStateIsReadableByEveryoneAndItsLockByWhoMayChangeTheState) {
  struct Case {
    mode_t folder;
    mode_t lock;
  };
  // The lock starts at 0600 and gains a read bit wherever the folder has a write bit. For 0757 the
  // group's 5 has no write and adds nothing, while the others' 7 has it and adds 04, giving 0604.
  for (const Case c : {Case{0755, 0600}, Case{02775, 0640}, Case{0757, 0604}, Case{0777, 0644}}) {
    // The modes must not depend on the umask: 077 would turn a plain creation with 0644 into 0600,
    // and 0 would let through whatever was asked for.
    for (mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}, mode_t{0}}) {
      SCOPED_TRACE("umask " + std::to_string(mask) + ", folder " + std::to_string(c.folder));
      testing::TemporaryMachine files;
      ASSERT_EQ(::chmod(files.root().c_str(), c.folder), 0);
      // The umask belongs to the whole process, so it is put back before an assertion can leave
      // the test.
      const mode_t before = ::umask(mask);
      const bool changed = MachineState::setCurrentDrive(files.machine(), 'C').ok();
      ::umask(before);
      ASSERT_TRUE(changed);
      struct stat info {};
      ASSERT_EQ(::stat(files.machine().stateFile().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0644u);
      ASSERT_EQ(::stat(files.machine().stateLockFile().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.lock);
    }
  }
}

TEST_F(MachineStateTest, ChangesLeaveNoOtherFilesBehind) {
  for (int i = 0; i < 5; ++i) MachineState::setCurrentDrive(files.machine(), static_cast<char>('A' + i));
  const std::vector<std::string> names = testing::TemporaryMachine::namesIn(files.root());
  // Drives A, B, D and E were named without having folders, and the listing shows that no folder
  // was made for them.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "state", "state.lock"}));
}

// What a killed writer left (a new state linked in under its passing
// name) is cleared by the next change. The user's own files stay, those
// named as earlier versions named their new states ("state." and six
// letters: a copy of the state kept as "state.backup") and their passing
// names among them; and the state keeps its mode.
TEST_F(MachineStateTest, NextChangeClearsWhatKilledWritersLeftAndKeepsTheMode) {
  makeDrives("D");
  ASSERT_TRUE(MachineState::setCurrentDrive(files.machine(), 'C').ok());
  ::chmod(files.machine().stateFile().c_str(), 0664);
  // This name is left out of the expected list, because the next change must remove it.
  testing::leftOverNewFile(files.root(), "Ab3dEf", "kavelo machine state 1\ndrive D\nend\n");
  std::vector<std::string> expected = {"c", "d", "state", "state.lock"};
  for (const char* mine : {"state.x7Qz2a", ".kavelo-Ab3dEf", "state.notes", "mine.txt"}) {
    files.writeHostFile(files.root() / mine, "left");
    expected.emplace_back(mine);
  }
  std::filesystem::copy_file(files.machine().stateFile(), files.root() / "state.backup");
  expected.emplace_back("state.backup");
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(MachineState::setCurrentDrive(files.machine(), 'D').ok());
  EXPECT_EQ(testing::TemporaryMachine::namesIn(files.root()), expected);
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.root() / "state.x7Qz2a"), "left");
  struct stat info {};
  ASSERT_EQ(::stat(files.machine().stateFile().c_str(), &info), 0);
  // 0664 differs from the 0644 a first state gets, so a replacement that did not carry the old
  // mode over would be noticed.
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(MachineState::load(files.machine()).currentDrive(), 'D');
}

// Each writer moves its own drive's directory through \1 .. \N; with every
// change a locked read-modify-write, none is lost and readers never see a
// broken file.
constexpr int changesPerWriter = 25;

// Each writer changes its own drive's line but replaces the whole file. If two changes overlapped
// without the lock, the later one would put back an older number for the other drive.
void moveThroughDirectories(const MachineFolder& machine, char drive) {
  for (int step = 1; step <= changesPerWriter; ++step) {
    MachineState::setCurrentDirectory(machine, drive, "\\" + std::to_string(step));
    MachineState::setCurrentDrive(machine, drive);
  }
}

TEST_F(MachineStateTest, ConcurrentChangesFromThreadsAreAllKept) {
  std::atomic<bool> writing{true};
  std::atomic<int> brokenReads{0};
  std::thread reader([&] {
    while (writing) {
      // The file is read directly, because load() would turn a broken text into the default state
      // and hide it. Until the first change there is no file to open, and the reader tries again.
      std::ifstream in(files.machine().stateFile(), std::ios::binary);
      if (!in) continue;
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!MachineState::decode(text)) ++brokenReads;
    }
  });
  std::vector<std::thread> writers;
  const std::string drives = "DEFGHI";
  makeDrives(drives);
  for (char drive : drives) writers.emplace_back(moveThroughDirectories, std::cref(files.machine()), drive);
  for (auto& writer : writers) writer.join();
  // The reader stops after the writers have been joined, so it runs alongside all their changes,
  // and its count is compared once it has been joined too.
  writing = false;
  reader.join();

  EXPECT_EQ(brokenReads, 0);
  MachineState state = MachineState::load(files.machine());
  for (char drive : drives) EXPECT_EQ(state.currentDirectory(drive), "\\" + std::to_string(changesPerWriter));
  // Which writer finishes last is not fixed, so any of the six drives will do. C is not among them
  // and would mean that the state was not read.
  EXPECT_NE(drives.find(state.currentDrive()), std::string::npos);
}

// Processes share no memory, so a lock kept inside one process would pass the test with threads
// and lose changes here.
TEST_F(MachineStateTest, ConcurrentChangesFromProcessesAreAllKept) {
  const std::string drives = "JKLM";
  makeDrives(drives);
  std::vector<pid_t> children;
  for (char drive : drives) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the rest of the test nor destroys its
    // copy of the fixture, whose folder the parent still uses.
    if (child == 0) {
      moveThroughDirectories(files.machine(), drive);
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  MachineState state = MachineState::load(files.machine());
  for (char drive : drives) EXPECT_EQ(state.currentDirectory(drive), "\\" + std::to_string(changesPerWriter));
}

}  // namespace
}  // namespace kavelo
