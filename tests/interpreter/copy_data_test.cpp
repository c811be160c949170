// SPDX-License-Identifier: MIT
// COPY of what a picture holds: a sparse picture is copied sparse, the room
// on the disk is judged by the data before anything is written (leaving
// what the disk keeps for the superuser alone), and a large picture moves
// in pieces with a look at the end signals between two of them.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "interpreter/command_signals.h"
#include "interpreter_fixture.h"
#include "support/recording_host_calls.h"
#include "support/small_disk.h"

namespace kavelo::testing {
namespace {

constexpr off_t megabyte = off_t{1} << 20;

// A file of `size` bytes that holds only the given bytes at the given
// places; the rest is holes.
void writeSparse(const std::filesystem::path& path, off_t size,
                 const std::vector<std::pair<off_t, std::string>>& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [at, bytes] : data) ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

std::uintmax_t allocatedBytes(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_blocks) * 512 : 0;
}

std::string bytesAt(const std::filesystem::path& path, off_t at, std::size_t count) {
  std::string bytes(count, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), count, at);
  if (fd >= 0) ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

class CopyDataTest : public InterpreterTest {
 protected:
  void SetUp() override {
    MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");
    writeOnC("WINDOWS/temp.jpg", "the old picture");
  }
  std::filesystem::path onWindows(const std::string& name) const { return machine.onC("WINDOWS/" + name); }
  std::size_t entriesInWindows() const {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(onWindows(""))) ++entries;
    return entries;
  }
};

TEST_F(CopyDataTest, SparsePictureIsCopiedWithItsHoles) {
  const std::filesystem::path source = onWindows("sparse.jpg");
  writeSparse(source, 64 * megabyte, {{0, "the head"}, {32 * megabyte, "the middle"}});
  if (allocatedBytes(source) >= std::uintmax_t(32 * megabyte)) GTEST_SKIP() << "this file system keeps no holes";

  EXPECT_EQ(run("copy sparse.jpg temp.jpg").outcome, CommandOutcome::Succeeded);
  const std::filesystem::path copy = onWindows("temp.jpg");
  ASSERT_EQ(std::filesystem::file_size(copy), std::uintmax_t(64 * megabyte));
  EXPECT_EQ(bytesAt(copy, 0, 8), "the head");
  EXPECT_EQ(bytesAt(copy, 32 * megabyte, 10), "the middle");
  EXPECT_EQ(bytesAt(copy, 16 * megabyte, 4), std::string(4, '\0'));
  EXPECT_EQ(bytesAt(copy, 64 * megabyte - 4, 4), std::string(4, '\0'));
  // As little room as the source takes, give or take a block of each.
  EXPECT_LE(allocatedBytes(copy), allocatedBytes(source) + 2 * 4096);
}

// The host's calls, counting each move of a copy's data.
class CountedMoves : public HostCalls {
 public:
  ssize_t copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) override {
    ++moves;
    return HostCalls::copyFileRange(from, fromAt, to, toAt, count);
  }
  ssize_t sendFile(int to, int from, off_t* fromAt, std::size_t count) override {
    ++moves;
    return HostCalls::sendFile(to, from, fromAt, count);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    ++moves;
    return HostCalls::write(fd, bytes, count);
  }

  int moves = 0;
};

// The host's calls, but the disk says it has `available` blocks of 4 KB
// for ordinary use and far more with the superuser's reserve; what the
// copy makes and moves is counted.
class DiskWithRoom : public CountedMoves {
 public:
  explicit DiskWithRoom(std::uint64_t available) : available_(available) {}

  int fstatvfs(int fd, struct statvfs* info) override {
    if (HostCalls::fstatvfs(fd, info) != 0) return -1;
    info->f_frsize = 4096;
    info->f_blocks = 1 << 20;
    info->f_bfree = 1 << 19;
    info->f_bavail = available_;
    ++looks;
    return 0;
  }
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) ++filesMade;
    return HostCalls::open(path, flags, mode);
  }
  int makeUniqueFile(char* pathTemplate) override {
    ++filesMade;
    return HostCalls::makeUniqueFile(pathTemplate);
  }

  int looks = 0;
  int filesMade = 0;

 private:
  std::uint64_t available_;
};

struct RoomCase {
  const char* name;
  off_t size;                   // of the source
  off_t data;                   // bytes of data at its start; the rest is a hole
  std::uint64_t blocksAvailable;  // 4 KB blocks for ordinary use
  bool copied;
};

void PrintTo(const RoomCase& roomCase, std::ostream* out) { *out << roomCase.name; }

class CopyRoom : public CopyDataTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(CopyRoom, IsJudgedByTheDataBeforeAnythingIsWritten) {
  const RoomCase& c = GetParam();
  writeSparse(onWindows("pic.jpg"), c.size, {{0, std::string(static_cast<std::size_t>(c.data), 'd')}});
  DiskWithRoom calls(c.blocksAvailable);
  LineResult result = run("copy pic.jpg temp.jpg", calls);
  ASSERT_EQ(calls.looks, 1) << "the room was not looked at";
  if (c.copied) {
    EXPECT_EQ(result.outcome, CommandOutcome::Succeeded) << result.output;
    EXPECT_EQ(std::filesystem::file_size(onWindows("temp.jpg")), std::uintmax_t(c.size));
    EXPECT_EQ(bytesAt(onWindows("temp.jpg"), 0, 1), "d");
    return;
  }
  EXPECT_EQ(result.outcome, CommandOutcome::Failed);
  EXPECT_EQ(result.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(calls.filesMade, 0);
  EXPECT_EQ(calls.moves, 0);
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "the old picture");
  EXPECT_EQ(entriesInWindows(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CopyRoom,
    ::testing::Values(RoomCase{"DataThatFits", 256 * 1024, 256 * 1024, 100, true},
                      RoomCase{"DataThatFitsOnlyIntoTheReserve", 512 * 1024, 512 * 1024, 100, false},
                      RoomCase{"DataOneByteTooMany", 400 * 1024 + 1, 400 * 1024 + 1, 100, false},
                      RoomCase{"TerabyteOfHolesAroundDataThatFits", off_t{1} << 40, 64 * 1024, 100, true}),
    [](const auto& p) { return std::string(p.param.name); });

// On a real small disk: a terabyte of holes costs the disk the data alone.
TEST_F(CopyDataTest, TerabyteSparsePictureOnASmallDiskTakesOnlyItsData) {
  if (!runningAsRoot()) GTEST_SKIP() << "mounting a small disk needs the superuser";
  SmallDisk disk("4m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  TemporaryMachine small(disk.path() / "machine");
  small.writeHostFile(small.onC("WINDOWS/temp.jpg"), "the old picture");
  writeSparse(small.onC("WINDOWS/pic.jpg"), off_t{1} << 40, {{0, "the head"}, {off_t{1} << 39, "the middle"}});
  const std::uint64_t freeBefore = disk.freeBytes();

  HostDosFiles files(small.machine(), HostCalls::real());
  TextOutput output;
  CommandInterpreter interpreter(small.machine(), files, output);
  EXPECT_EQ(interpreter.execute("copy c:\\windows\\pic.jpg c:\\windows\\temp.jpg"), CommandOutcome::Succeeded)
      << output.text();
  EXPECT_EQ(std::filesystem::file_size(small.onC("WINDOWS/temp.jpg")), std::uintmax_t{1} << 40);
  EXPECT_EQ(bytesAt(small.onC("WINDOWS/temp.jpg"), off_t{1} << 39, 10), "the middle");
  EXPECT_GE(disk.freeBytes() + 64 * 1024, freeBefore);
}

// The host's calls, noting each file whose cached pages are let go, and
// how much of the copy had moved by then.
class CacheLetGo : public CountedMoves {
 public:
  int fadvise(int fd, off_t offset, off_t length, int advice) override {
    struct stat info {};
    if (advice == POSIX_FADV_DONTNEED && offset == 0 && length == 0 && ::fstat(fd, &info) == 0) {
      letGo.push_back({info.st_ino, moves});
    }
    return HostCalls::fadvise(fd, offset, length, advice);
  }

  struct LetGo {
    ino_t inode;
    int movesBefore;
  };
  std::vector<LetGo> letGo;
};

ino_t inodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct LetGoCase {
  const char* name;
  off_t oldSize;  // of the temp.jpg that the copy replaces; 0: none there
  bool letGo;
};

void PrintTo(const LetGoCase& letGoCase, std::ostream* out) { *out << letGoCase.name; }

class ReplacedContents : public CopyDataTest, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(ReplacedContents, OfALargeFileAreLetGoFromMemoryBeforeTheCopy) {
  const LetGoCase& c = GetParam();
  const std::filesystem::path target = onWindows("temp.jpg");
  std::filesystem::remove(target);
  if (c.oldSize > 0) writeSparse(target, c.oldSize, {{0, std::string(static_cast<std::size_t>(c.oldSize), 'o')}});
  const ino_t oldInode = c.oldSize > 0 ? inodeOf(target) : 0;
  writeSparse(onWindows("large.jpg"), 12 * megabyte, {{0, std::string(12 * megabyte, 'L')}});
  CacheLetGo calls;
  EXPECT_EQ(run("copy large.jpg temp.jpg", calls).outcome, CommandOutcome::Succeeded);
  EXPECT_EQ(bytesAt(target, 12 * megabyte - 1, 1), "L");
  EXPECT_EQ(std::filesystem::file_size(target), std::uintmax_t(12 * megabyte));
  ASSERT_GT(calls.moves, 0) << "nothing was copied";
  if (!c.letGo) {
    EXPECT_TRUE(calls.letGo.empty());
    return;
  }
  ASSERT_EQ(calls.letGo.size(), 1u);
  EXPECT_EQ(calls.letGo[0].inode, oldInode) << "another file's pages were let go";
  EXPECT_EQ(calls.letGo[0].movesBefore, 0) << "let go only once the copy had begun";
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplacedContents,
                         ::testing::Values(LetGoCase{"LargeOldFile", 10 * megabyte, true},
                                           LetGoCase{"SmallOldFile", 64 * 1024, false},
                                           LetGoCase{"NoOldFile", 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// In a child process of its own, as the end signals are the process's: the
// hook sends SIGTERM right after the first piece of the copy lands.
TEST_F(CopyDataTest, BreakBetweenTwoPiecesLeavesTheOldDestination) {
  const std::filesystem::path source = onWindows("large.jpg");
  writeSparse(source, 24 * megabyte, {{0, std::string(24 * megabyte, 'L')}});
  EXPECT_EXIT(
      {
        installCommandEndSignals();
        RecordingHostCalls calls(machine.root());
        int piecesBeforeTheBreak = 0;
        calls.afterEach = [&](const FileOperation& operation) {
          if (operation.kind != FileOperation::Kind::Write) return;
          if (++piecesBeforeTheBreak == 1) ::raise(SIGTERM);
        };
        LineResult result = run("copy large.jpg temp.jpg", calls);
        if (piecesBeforeTheBreak != 1) std::cerr << "pieces before the break: " << piecesBeforeTheBreak << "\n";
        if (result.outcome != CommandOutcome::Failed || !result.output.empty()) std::cerr << result.output << "\n";
        const bool right = piecesBeforeTheBreak == 1 && result.outcome == CommandOutcome::Failed &&
                           result.output.empty() && commandEndSignal() == SIGTERM;
        std::_Exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "the old picture");
  EXPECT_EQ(entriesInWindows(), 2u);
}

}  // namespace
}  // namespace kavelo::testing
