// SPDX-License-Identifier: MIT
// Full and write-protected disks for real: a small tmpfs as the machine
// folder. Mounting needs the privilege to; without it these tests skip.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/files/host_dos_files.h"
#include "platform/machine/machine_state.h"
#include "support/small_disk.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Runs the DOS file services against a real tmpfs and pins down which DOS status or byte count a
// full, entry-starved or read-only disk turns into. Each test calls mountDisk first with its own
// options and skips with the reason it returns; until that call there is no disk for machine() or
// listText() to use. The disk starts with a ten-byte list on C, and the tests read it back to show
// that refused or abandoned writes leave it as it was.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class SmallDisk : public ::testing::Test {
 protected:
  // Empty when mounted, else why not.
  std::string mountDisk(const char* options) {
    disk_.emplace(testing::SmallDisk::Options{options});
    if (!disk_->mounted())
      return testing::runningAsRoot() ? "no tmpfs can be mounted here"
                                      : "needs root: only the superuser mounts a small disk";
    std::filesystem::create_directory(root() / "c");
    // The unnamed stream closes at the end of this statement, so the list is written out before
    // the test goes on.
    std::ofstream(root() / "c" / "backgrnd.lst") << "old list\r\n";
    return {};
  }
  void makeReadOnly() { ASSERT_TRUE(disk_->makeReadOnly()) << std::strerror(errno); }
  std::string listText() const { return testing::TemporaryMachine::readHostFile(root() / "c" / "backgrnd.lst"); }
  MachineFolder machine() const { return MachineFolder(root()); }

 private:
  const std::filesystem::path& root() const { return disk_->path(); }

  // Empty until the test body picks the mount options; root() dereferences it, so everything built
  // on root() needs mountDisk to have run.
  std::optional<testing::SmallDisk> disk_;
};

void expectWriteProtected(const DosStatus& status) {
  EXPECT_EQ(status.error, DosError::CriticalFailure);
  EXPECT_EQ(status.critical, CriticalError::WriteProtected);
  EXPECT_EQ(status.device, DeviceKind::Disk);
}

TEST_F(SmallDisk, FullDiskGivesAShortWriteAndAbandoningFreesTheRoom) {
  if (std::string why = mountDisk("size=64k"); !why.empty()) GTEST_SKIP() << why;
  HostDosFiles dos(machine());
  DosResult<DosHandle> handle = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write);
  ASSERT_TRUE(handle.ok());
  const std::string big(256 * 1024, 'x');
  // 256 KiB cannot fit in 64 KiB. A full disk is not an error here: the status stays ok and only
  // the count falls short.
  DosResult<std::size_t> written = dos.writeFile(handle.value, bytesOf(big));
  EXPECT_TRUE(written.ok());
  EXPECT_LT(written.value, big.size());
  DosResult<std::size_t> more = dos.writeFile(handle.value, bytesOf("more"));
  EXPECT_TRUE(more.ok());
  EXPECT_EQ(more.value, 0u);

  dos.abandonFile(handle.value);
  EXPECT_EQ(listText(), "old list\r\n");
  handle = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write);
  // This fits only if abandoning gave back what the first write had filled.
  EXPECT_EQ(dos.writeFile(handle.value, bytesOf(std::string(16 * 1024, 'y'))).value, 16u * 1024);
}

TEST_F(SmallDisk, NoRoomForAnotherEntry) {
  // Plenty of bytes but only eight inodes, so entries run out long before space does.
  if (std::string why = mountDisk("size=1m,nr_inodes=8"); !why.empty()) GTEST_SKIP() << why;
  HostDosFiles dos(machine());
  DosHandle replacing = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write).value;
  DosStatus refused;
  // Twenty tries exceed the eight inodes, so a refusal must come; closing each file keeps handles
  // from running out first.
  for (int i = 0; i < 20 && refused.ok(); ++i) {
    DosResult<DosHandle> created = dos.createFile("c:\\f" + std::to_string(i));
    refused = created.status;
    if (created.ok()) dos.closeFile(created.value);
  }
  EXPECT_EQ(refused.error, DosError::AccessDenied);
  EXPECT_EQ(refused.extendedError, DosError::CannotMake);
  // Nor for the new contents of a file: nothing of them fits.
  DosResult<std::size_t> written = dos.writeFile(replacing, bytesOf("new"));
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0u);
  // With nothing written, closing succeeds and keeps the old list instead of putting an empty file
  // in its place.
  EXPECT_TRUE(dos.closeFile(replacing).ok());
  EXPECT_EQ(listText(), "old list\r\n");
}

TEST_F(SmallDisk, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  if (std::string why = mountDisk("size=64k"); !why.empty()) GTEST_SKIP() << why;
  HostDosFiles dos(machine());
  // Opened while the disk is still writable, so that the refusal has to come from the later write.
  DosResult<DosHandle> openedBefore = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write);
  ASSERT_TRUE(openedBefore.ok());
  makeReadOnly();

  expectWriteProtected(dos.openFile("c:\\backgrnd.lst", OpenAccess::Write).status);
  expectWriteProtected(dos.createFile("c:\\new.lst").status);
  expectWriteProtected(dos.writeFile(openedBefore.value, bytesOf("new")).status);
  // The current drive is kept in the machine folder, on this same disk, so changing it is refused
  // like a file write.
  expectWriteProtected(MachineState::setCurrentDrive(machine(), 'D').status);

  DosResult<DosHandle> reading = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read);
  ASSERT_TRUE(reading.ok());
  std::uint8_t buffer[32];
  EXPECT_EQ(dos.readFile(reading.value, buffer).value, 10u);
  EXPECT_EQ(listText(), "old list\r\n");
}

}  // namespace
}  // namespace kavelo
