// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <ostream>
#include <string>

#include "interpreter_fixture.h"
#include "support/small_disk.h"

namespace kavelo::testing {
namespace {

using namespace std::string_literals;

// The s suffix gives the string its full length: made from a plain char pointer it would end at
// the \0, and the bytes after it would go untested.
const std::string picture = "\xFF\xD8\xFF\xE0 a picture\r\n\x1A\0 with every byte"s;

// The host's calls, but from the nth read (or write) on each one fails as
// a host can: a disk that gives up while the source is read, a disk that
// is full.
class FailingFrom : public HostCalls {
 public:
  // Read and Write stand for the kernel's copy calls as well as for the plain ones; each other
  // value fails a single host call.
  enum class Call : std::uint8_t { Read, Write, MakeNewFile, Fsync, Link, Rename };
  // nth counts from 1 and takes in just the calls of the chosen kind. With Read and 2, the first
  // read succeeds, and the second and each later one fail with errno set to error.
  FailingFrom(Call call, int nth, int error) : call_(call), nth_(nth), error_(error) {}
  // Whether the failure was given at all.
  bool failed() const { return failed_; }

  int open(const char* path, int flags, mode_t mode) override {
    // The whole mask is compared because O_TMPFILE shares a bit with O_DIRECTORY: a test for any
    // common bit would also count the opening of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE && fails(Call::MakeNewFile)) return -1;
    return HostCalls::open(path, flags, mode);
  }
  int fsync(int fd) override { return fails(Call::Fsync) ? -1 : HostCalls::fsync(fd); }
  int linkDescriptor(int fd, const char* path) override {
    return fails(Call::Link) ? -1 : HostCalls::linkDescriptor(fd, path);
  }
  int rename(const char* from, const char* to) override {
    return fails(Call::Rename) ? -1 : HostCalls::rename(from, to);
  }

  ssize_t read(int fd, void* buffer, std::size_t count) override {
    if (fails(Call::Read)) return -1;
    return HostCalls::read(fd, buffer, count);
  }
  // The kernel's copies read and write.
  ssize_t copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) override {
    // One kernel copy moves the count by one at most, as fails() leaves it alone for a kind other
    // than the chosen one.
    if (fails(Call::Read) || fails(Call::Write)) return -1;
    return HostCalls::copyFileRange(from, fromAt, to, toAt, count);
  }
  ssize_t sendFile(int to, int from, off_t* fromAt, std::size_t count) override {
    if (fails(Call::Read) || fails(Call::Write)) return -1;
    return HostCalls::sendFile(to, from, fromAt, count);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    if (fails(Call::Write)) return -1;
    return HostCalls::write(fd, bytes, count);
  }

 private:
  bool fails(Call call) {
    // The order of the two tests matters: seen_ goes up only once the kind matches. With nth_ 2,
    // the first matching call makes it 1 and passes, the second makes it 2 and fails.
    if (call != call_ || ++seen_ < nth_) return false;
    errno = error_;
    // Kept so that a test can tell a copy that met the planned failure from one that failed for
    // another reason, or that never made the call.
    failed_ = true;
    return true;
  }

  Call call_;
  int nth_;
  int error_;
  int seen_ = 0;
  bool failed_ = false;
};

constexpr const char* notStaged = "the host call never failed";

// Each test starts with strand.jpg as the one file the fixture itself puts in WINDOWS, which is
// also C's current directory, so command lines can use bare names. The entry counts in the tests
// include strand.jpg.
class CopyTest : public InterpreterTest {
 protected:
  void SetUp() override {
    writeOnC("WINDOWS/strand.jpg", picture);
    MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");
  }

  // Counts files and folders directly inside the folder, whatever their names, so a passing file
  // that a failed copy left behind shows up as one entry too many.
  std::size_t entriesIn(const std::string& relative) const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(machine.onC(relative))) ++count;
    return count;
  }
};

struct DestinationCase {
  const char* line;
  const char* copyOnC;  // where the copy is expected, inside drive C:
};

// GoogleTest prints a parameter through this operator, so a failing case shows its command line
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const DestinationCase& c) { return out << '"' << c.line << '"'; }

class CopyDestination : public CopyTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(CopyDestination, GetsTheSourceByteForByte) {
  machine.makeFolder(machine.onC("OUT"));
  // At 40 bytes against the picture's 34, this would leave six old bytes at the end if the copy
  // wrote over the file without shortening it.
  writeOnC("WINDOWS/temp.jpg", "the old picture, longer than the new one");
  LineResult copied = run(GetParam().line);
  EXPECT_EQ(copied.outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(copied.output, "        1 file(s) copied\r\n");
  EXPECT_EQ(readOnC(GetParam().copyOnC), picture);
  EXPECT_EQ(readOnC("WINDOWS/strand.jpg"), picture);
}

// A destination that is a folder, with or without a closing backslash, takes the source's name.
// Upper and lower case both find the same file, and switches may stand before or after the names.
INSTANTIATE_TEST_SUITE_P(
    Lines, CopyDestination,
    ::testing::Values(DestinationCase{"copy strand.jpg temp.jpg", "WINDOWS/temp.jpg"},
                      DestinationCase{"COPY STRAND.JPG TEMP.JPG", "WINDOWS/temp.jpg"},
                      DestinationCase{"copy strand.jpg new.jpg", "WINDOWS/new.jpg"},
                      DestinationCase{"copy strand.jpg \\out", "OUT/strand.jpg"},
                      DestinationCase{"copy strand.jpg c:\\OUT\\", "OUT/strand.jpg"},
                      DestinationCase{"copy /b c:\\windows\\strand.jpg \\out\\copy.jpg /y", "OUT/copy.jpg"},
                      DestinationCase{"copy strand.jpg c:\\", "strand.jpg"}));

// The source names a drive but no folder, so it is looked up in C's own current directory,
// WINDOWS, although D is the current drive. The copy then lands in D's root.
TEST_F(CopyTest, WithoutDestinationCopiesIntoTheCurrentDirectoryOfTheCurrentDrive) {
  makeDrive('d');
  MachineState::setCurrentDrive(machine.machine(), 'D');
  LineResult copied = run("copy c:strand.jpg");
  EXPECT_EQ(copied.outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(TemporaryMachine::readHostFile(machine.root() / "d" / "strand.jpg"), picture);
}

// There are no bytes to move here, yet the destination must still be replaced: a copy that skipped
// its work for want of data would leave "old" in place.
TEST_F(CopyTest, EmptySourceEmptiesTheDestination) {
  writeOnC("WINDOWS/empty.jpg", "");
  writeOnC("WINDOWS/temp.jpg", "old");
  EXPECT_EQ(run("copy empty.jpg temp.jpg").outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "");
}

struct RefusalCase {
  const char* line;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << '"' << c.line << '"'; }

class CopyRefuses : public CopyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CopyRefuses, WithTheMessageAndNoFileCopied) {
  writeOnC("WINDOWS/temp.jpg", "old");
  // Written before its mode is changed, as an ordinary user could not write the file afterwards.
  writeOnC("WINDOWS/locked.jpg", "locked");
  ::chmod(machine.onC("WINDOWS/locked.jpg").c_str(), 0444);
  LineResult refused = run(GetParam().line);
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, line(GetParam().message) + "        0 file(s) copied\r\n");
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "old");
  EXPECT_EQ(readOnC("WINDOWS/locked.jpg"), "locked");
  // The three are strand.jpg, temp.jpg and locked.jpg: a refused copy adds no entry, neither under
  // the destination's name nor under a passing one.
  EXPECT_EQ(entriesIn("WINDOWS"), 3u);
}

// The message depends on which side is wrong: a missing folder in the source gives "File not
// found" with the name as typed, one in the destination gives "Path not found". A folder given
// alone as the source also counts as a file not found.
INSTANTIATE_TEST_SUITE_P(
    Lines, CopyRefuses,
    ::testing::Values(RefusalCase{"copy temp.jpg", "File cannot be copied onto itself"},
                      RefusalCase{"copy temp.jpg c:\\windows\\TEMP.JPG", "File cannot be copied onto itself"},
                      RefusalCase{"copy temp.jpg .", "File cannot be copied onto itself"},
                      RefusalCase{"copy nothere.jpg temp.jpg", "File not found - nothere.jpg"},
                      RefusalCase{"copy \\nowhere\\x.jpg temp.jpg", "File not found - \\nowhere\\x.jpg"},
                      RefusalCase{"copy \\windows temp.jpg", "File not found - \\windows"},
                      RefusalCase{"copy e:x.jpg temp.jpg", "Invalid drive"},
                      RefusalCase{"copy strand.jpg e:", "Invalid drive"},
                      RefusalCase{"copy strand.jpg \\nowhere\\x.jpg", "Path not found"},
                      RefusalCase{"copy strand.jpg locked.jpg", "Access denied"}));

// Kept apart from CopyRefuses because a usage error ends with its message alone, without the line
// that counts the copied files.
class CopyUsage : public CopyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CopyUsage, IsRefusedBeforeAnyFileIsLookedAt) {
  LineResult refused = run(GetParam().line);
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, line(GetParam().message));
}

// None of a, b and c exists, yet the answer is about their number: the parameters are checked
// before the source is looked for.
INSTANTIATE_TEST_SUITE_P(Lines, CopyUsage,
                         ::testing::Values(RefusalCase{"copy", "Required parameter missing"},
                                           RefusalCase{"copy a b c", "Too many parameters"},
                                           RefusalCase{"copy /z strand.jpg x.jpg", "Invalid switch - /z"}));

TEST_F(CopyTest, QuotedNamesKeepTheirBlanks) {
  writeOnC("WINDOWS/zee en strand.jpg", picture);
  EXPECT_EQ(run("copy \"zee en strand.jpg\" temp.jpg").outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), picture);
}

// A source larger than any one piece of the copy, so that part of it is
// written before the source gives up.
TEST_F(CopyTest, SourceThatFailsHalfWayLeavesTheOldDestinationWhole) {
  std::string large(20 * 1024 * 1024, 'p');
  writeOnC("WINDOWS/large.jpg", large);
  writeOnC("WINDOWS/temp.jpg", "the old picture");
  // The first reading call goes through and the second fails, so the source must need at least
  // two; hence its 20 MB.
  FailingFrom calls(FailingFrom::Call::Read, 2, EIO);
  LineResult failed = run("copy large.jpg temp.jpg", calls);
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_EQ(failed.outcome, CommandOutcome::Failed);
  // The kernel's copies both read and write, so the message shows which side the error was put
  // down to: the source's drive, as a read failure.
  EXPECT_EQ(failed.output, "General failure reading drive C\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "the old picture");
  // strand.jpg, large.jpg and temp.jpg; the partly written copy would be a fourth.
  EXPECT_EQ(entriesIn("WINDOWS"), 3u);
}

TEST_F(CopyTest, FullDiskLeavesTheOldDestinationWhole) {
  writeOnC("WINDOWS/temp.jpg", "the old picture");
  FailingFrom calls(FailingFrom::Call::Write, 1, ENOSPC);
  LineResult failed = run("copy strand.jpg temp.jpg", calls);
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_EQ(failed.outcome, CommandOutcome::Failed);
  EXPECT_EQ(failed.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "the old picture");
  EXPECT_EQ(entriesIn("WINDOWS"), 2u);
}

// Each step of putting the copy in place failing in turn: the old picture
// stays whole and nothing else is left, but when only the folder could not
// be written out, after the new picture took the old one's place.
TEST_F(CopyTest, FailureWhileTheCopyIsPutInPlaceLeavesTheOldDestinationWhole) {
  struct Case {
    const char* name;
    FailingFrom::Call call;
    int nth;
    bool oldPictureStays;
  };
  // The two Fsync cases differ only in nth: the first fsync of a copy is for the new file, the
  // second for the folder. By the second the rename is done, so the old picture is gone although
  // the command still reports failure.
  const std::vector<Case> cases = {
      {"making the new file", FailingFrom::Call::MakeNewFile, 1, true},
      {"writing the new file out", FailingFrom::Call::Fsync, 1, true},
      {"giving the new file its passing name", FailingFrom::Call::Link, 1, true},
      {"putting it in the old one's place", FailingFrom::Call::Rename, 1, true},
      {"writing the folder out", FailingFrom::Call::Fsync, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew on each turn, as the turns share one machine and a case may have replaced the
    // picture.
    writeOnC("WINDOWS/temp.jpg", "the old picture");
    // A new object for each case, so that the count of calls starts again from zero.
    FailingFrom calls(c.call, c.nth, EIO);
    LineResult failed = run("copy strand.jpg temp.jpg", calls);
    ASSERT_TRUE(calls.failed()) << notStaged;
    EXPECT_EQ(failed.outcome, CommandOutcome::Failed);
    EXPECT_EQ(failed.output, "General failure writing drive C\r\n        0 file(s) copied\r\n");
    EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), c.oldPictureStays ? "the old picture" : picture);
    EXPECT_EQ(entriesIn("WINDOWS"), 2u);
  }
}

TEST_F(CopyTest, FailedCopyToANewNameLeavesNoFileBehind) {
  FailingFrom calls(FailingFrom::Call::Write, 1, ENOSPC);
  // The outcome is kept first so that the check that the failure was really given comes before any
  // judgement of the copy.
  const CommandOutcome outcome = run("copy strand.jpg temp.jpg", calls).outcome;
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_EQ(outcome, CommandOutcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(machine.onC("WINDOWS/temp.jpg")));
  EXPECT_EQ(entriesIn("WINDOWS"), 1u);
}

}  // namespace
}  // namespace kavelo::testing

namespace kavelo::testing {
namespace {

// The host's calls, but the look at the room this copy needs lets another
// copy to the same destination run to its end first; with `failing` the
// writes then find the disk full, as a small disk does.
class AnotherCopyMeanwhile : public HostCalls {
 public:
  enum class Writes : std::uint8_t { Failing, AsTheDiskTakesThem };
  AnotherCopyMeanwhile(std::function<void()> other, Writes writes) : other_(std::move(other)), writes_(writes) {}

  int fstatvfs(int fd, struct statvfs* info) override {
    // other_ is emptied before the other copy starts, so a later look at the room does not run it
    // again. The empty function is also what otherRan() reads.
    if (other_) std::exchange(other_, nullptr)();
    return HostCalls::fstatvfs(fd, info);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    // Failing stops all three ways of moving data, so the result does not depend on which of them
    // the copy picks.
    return writes_ == Writes::Failing ? full() : HostCalls::write(fd, bytes, count);
  }
  ssize_t copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) override {
    return writes_ == Writes::Failing ? full() : HostCalls::copyFileRange(from, fromAt, to, toAt, count);
  }
  ssize_t sendFile(int to, int from, off_t* fromAt, std::size_t count) override {
    return writes_ == Writes::Failing ? full() : HostCalls::sendFile(to, from, fromAt, count);
  }
  bool otherRan() const { return !other_; }
  bool failed() const { return failed_; }

 private:
  ssize_t full() {
    failed_ = true;
    errno = ENOSPC;
    return -1;
  }

  std::function<void()> other_;
  Writes writes_;
  bool failed_ = false;
};

enum class Disk : std::uint8_t { Small, FullByInjection };
void PrintTo(Disk disk, std::ostream* out) { *out << (disk == Disk::Small ? "a small disk" : "a full disk injected"); }

// Not built on the interpreter's fixture, since the machine may have to live on a disk that the
// test mounts first.
class TwoCopiesToOneNewDestination : public ::testing::TestWithParam<Disk> {};

TEST_P(TwoCopiesToOneNewDestination, FailingOneLeavesWhatTheOtherFinished) {
  // Declared before the machine so that it is destroyed after it: the machine's folder lies on
  // this disk.
  std::optional<SmallDisk> disk;
  std::optional<TemporaryMachine> onDisk;
  if (GetParam() == Disk::Small) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser mounts a small disk";
    disk.emplace("1m");
    if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    onDisk.emplace(disk->path() / "machine");
  } else {
    onDisk.emplace();
  }
  const TemporaryMachine& machine = *onDisk;
  machine.writeHostFile(machine.onC("WINDOWS/small.jpg"), "a small picture");
  // More than half the small disk, so that it has no room for a second
  // copy where no failure is injected.
  machine.writeHostFile(machine.onC("WINDOWS/large.jpg"), std::string(600 * 1024, 'L'));
  MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");

  // Each line gets its own files, output and interpreter, so the two copies meet only in the
  // machine's files and state.
  auto runLine = [&machine](std::string_view text, HostCalls& calls) {
    HostDosFiles files(machine.machine(), calls);
    TextOutput output;
    CommandInterpreter interpreter(machine.machine(), files, output);
    // Braces evaluate their parts from left to right, so the command has run by the time its
    // output is read.
    return LineResult{interpreter.execute(text), output.text()};
  };
  LineResult smallCopy;
  // This runs inside the large copy, at its look at the room. On the 1 MB disk, large.jpg already
  // takes 600 of 1024 KB, so at most 424 KB are left for a second 600 KB.
  AnotherCopyMeanwhile calls([&] { smallCopy = runLine("copy small.jpg temp.jpg", HostCalls::real()); },
                             GetParam() == Disk::Small ? AnotherCopyMeanwhile::Writes::AsTheDiskTakesThem
                                                       : AnotherCopyMeanwhile::Writes::Failing);
  LineResult largeCopy = runLine("copy large.jpg temp.jpg", calls);
  ASSERT_TRUE(calls.otherRan()) << "the other copy never ran";
  // Asked only of the injected case: on the small disk the real calls decide, and full() is not
  // reached.
  if (GetParam() == Disk::FullByInjection) {
    ASSERT_TRUE(calls.failed()) << "the full disk was never injected";
  }

  EXPECT_EQ(smallCopy.outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(largeCopy.outcome, CommandOutcome::Failed);
  EXPECT_EQ(largeCopy.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  // temp.jpg did not exist when the large copy began, but it does by the time that copy fails.
  // Clearing up by removing the destination's name would destroy the small copy's finished work.
  EXPECT_EQ(TemporaryMachine::readHostFile(machine.onC("WINDOWS/temp.jpg")), "a small picture");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(machine.onC("WINDOWS"))) ++entries;
  EXPECT_EQ(entries, 3u);
}

// The names are spelled out here because GoogleTest allows no blanks in a test's name, which rules
// out the text PrintTo gives.
INSTANTIATE_TEST_SUITE_P(Disks, TwoCopiesToOneNewDestination, ::testing::Values(Disk::Small, Disk::FullByInjection),
                         [](const auto& p) { return p.param == Disk::Small ? "SmallDisk" : "FullByInjection"; });

}  // namespace
}  // namespace kavelo::testing
