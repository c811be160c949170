// SPDX-License-Identifier: MIT
// A reader on a file system whose renames a reader can miss for a moment
// (a FUSE one) tries an open that found nothing again before the name
// counts as missing; on the kernel's own file systems it counts as missing
// at once. A file to be replaced is found again there, and the state is
// read between its writers.

#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "platform/host/host_descriptor.h"
#include "platform/machine/machine_state.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"

namespace kavelo {
namespace {

using testing::FileSystem;

// The host, on a file system of the given kind, whose opens of one name
// find nothing the first few times, as a reader finds a file another
// process is renaming over it.
class MissingForAMoment final : public HostCalls {
 public:
  MissingForAMoment(FileSystem kind, std::string name, int misses)
      : kind_(kind), name_(std::move(name)), misses_(misses) {}

  int open(const char* path, int flags, mode_t mode) override {
    if (std::filesystem::path(path).filename() == name_) {
      ++opens;
      if (misses_ > 0) {
        --misses_;
        errno = ENOENT;
        return -1;
      }
    }
    return HostCalls::open(path, flags, mode);
  }
  // A look at the file found, as a FUSE file system answers for a file
  // that another has just been renamed over.
  int stat(const char* path, struct stat* info) override {
    ++stats;
    if (statMisses > 0) {
      --statMisses;
      errno = ENOENT;
      return -1;
    }
    return HostCalls::stat(path, info);
  }
  int fstatfs(int fd, struct statfs* info) override { return testing::fstatfsAs(kind_, fd, info); }

  int opens = 0;  // of that name
  int stats = 0;
  int statMisses = 0;

 private:
  FileSystem kind_;
  std::string name_;
  int misses_;
};

TEST(MissedRenameTest, AnOpenThatFindsNothingIsTriedAgainOnlyWhereRenamesCanBeMissed) {
  struct Case {
    const char* name;
    FileSystem fileSystem;
    int misses;
    bool found;
    int opens;
  };
  const std::vector<Case> cases = {
      {"FUSE, missed once", FileSystem::Fuse, 1, true, 2},
      {"FUSE, missed a few times", FileSystem::Fuse, 3, true, 4},
      {"FUSE, really missing", FileSystem::Fuse, 1000, false, 5},
      {"the kernel's own, missed once", FileSystem::Kernel, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryMachine files;
    files.writeHostFile(files.onC("backgrnd.lst"), "p001.jpg\r\n");
    MissingForAMoment calls(c.fileSystem, "backgrnd.lst", c.misses);
    HostDosFiles dos(files.machine(), calls);
    DosResult<DosHandle> opened = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read);
    EXPECT_EQ(calls.opens, c.opens);
    ASSERT_EQ(opened.ok(), c.found);
    if (!c.found) {
      EXPECT_EQ(opened.status.error, DosError::FileNotFound);
      continue;
    }
    std::vector<std::uint8_t> bytes(64);
    DosResult<std::size_t> read = dos.readFile(opened.value, bytes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(read.value)), "p001.jpg\r\n");
    EXPECT_TRUE(dos.closeFile(opened.value).ok());
  }
}

// A file to be replaced, found, and gone when it is looked at: another
// program has renamed its new file over it.
TEST(MissedRenameTest, AFileReplacedWhileItIsFoundIsFoundAgainWhereRenamesCanBeMissed) {
  struct Case {
    const char* name;
    FileSystem fileSystem;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"FUSE", FileSystem::Fuse, true},
      {"the kernel's own", FileSystem::Kernel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryMachine files;
    files.writeHostFile(files.onC("temp.jpg"), "old picture");
    MissingForAMoment calls(c.fileSystem, "none", 0);
    calls.statMisses = 1;
    HostDosFiles dos(files.machine(), calls);
    DosResult<DosHandle> opened = dos.replaceFile("c:\\temp.jpg");
    EXPECT_EQ(calls.stats, c.replaced ? 2 : 1);
    ASSERT_EQ(opened.ok(), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(opened.status.error, DosError::FileNotFound);
      continue;
    }
    const std::string text = "new picture";
    ASSERT_TRUE(dos.writeFile(opened.value, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
    ASSERT_TRUE(dos.closeFile(opened.value).ok());
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("temp.jpg")), text);
  }
}

// A writer holds the lock while the state has no name for a moment; a
// reader on FUSE waits for it and reads the new state, not the default.
TEST(MissedRenameTest, StateIsReadBetweenItsWritersWhereRenamesCanBeMissed) {
  testing::TemporaryMachine files;
  files.makeFolder(files.onC("windows"));
  ASSERT_TRUE(MachineState::setCurrentDirectory(files.machine(), 'C', "\\WINDOWS").value.currentDirectory('C') ==
              "\\WINDOWS");
  const std::filesystem::path state = files.machine().stateFile();
  const std::filesystem::path aside = files.root() / "state.aside";
  HostDescriptor writer(::open(files.machine().stateLockFile().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  std::filesystem::rename(state, aside);

  MissingForAMoment calls(FileSystem::Fuse, "none", 0);
  std::future<MachineState> read =
      std::async(std::launch::async, [&] { return MachineState::load(files.machine(), calls); });
  // However long the reader is given, it must not read the missing state.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  std::filesystem::rename(aside, state);
  writer.reset();
  EXPECT_EQ(read.get().currentDirectory('C'), "\\WINDOWS");
}

}  // namespace
}  // namespace kavelo
