// SPDX-License-Identifier: MIT
// Host failures that cannot be brought about for real in a test, made by
// host calls that fail on purpose.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Puts a chosen errno in the way of one kind of host call and checks what the DOS file services
// make of it: the status, the list's contents and the number of files left on C. A test hands a
// FailingCalls to HostDosFiles, then opens, writes and closes through it, while the fixture
// prepares and inspects the folder directly, outside the counted calls. Calls are counted per
// object from its construction, so each scenario needs a fresh one. Each test asserts failed()
// before judging the status, since a success might only mean that the call was never reached.
enum class Call { Open, MakeNewFile, Read, Write, Fsync, Close, Link, Rename, Fchmod };
// Once lets a retry or a later cleanup call through; FromThenOn models a condition that lasts,
// such as a full disk.
enum class Repeat { Once, FromThenOn };

// The real host calls, except that the nth call of one kind fails with a
// chosen error, and with Repeat::FromThenOn every one after it too. Writes can be
// held to a few bytes a call, as a host may do.
class FailingCalls : public HostCalls {
 public:
  // nth counts from 1 and only among calls of the chosen kind. With nth 2 and Once, the second
  // such call fails and the third goes through.
  FailingCalls(Call call, int error, int nth = 1, Repeat repeat = Repeat::Once)
      : call_(call), error_(error), nth_(nth), repeat_(repeat) {}
  // Zero means no limit. With 10, a 50-byte write needs five host calls.
  std::size_t writeLimit = 0;
  // Whether the failure was given at all: a test that no longer reaches
  // the call proves nothing.
  bool failed() const { return failures_ > 0; }

  int open(const char* path, int flags, mode_t mode) override {
    // O_TMPFILE shares a bit with O_DIRECTORY on Linux, so the whole mask is compared; testing for
    // any common bit would count the opening of a folder as a new file. Unnamed files and
    // makeUniqueFile count as the same kind, so a case holds whichever way the new file is made.
    if ((flags & O_TMPFILE) == O_TMPFILE) return fails(Call::MakeNewFile) ? -1 : HostCalls::open(path, flags, mode);
    return fails(Call::Open) ? -1 : HostCalls::open(path, flags, mode);
  }
  int makeUniqueFile(char* pathTemplate) override {
    return fails(Call::MakeNewFile) ? -1 : HostCalls::makeUniqueFile(pathTemplate);
  }
  ssize_t read(int fd, void* buffer, std::size_t count) override {
    return fails(Call::Read) ? -1 : HostCalls::read(fd, buffer, count);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    if (fails(Call::Write)) return -1;
    // The limit only shortens the request; the count returned is the real one, and the caller has
    // to go on with the rest.
    return HostCalls::write(fd, bytes, writeLimit == 0 ? count : std::min(count, writeLimit));
  }
  int fsync(int fd) override { return fails(Call::Fsync) ? -1 : HostCalls::fsync(fd); }
  int close(int fd) override {
    // The descriptor is gone even when close reports a failure.
    if (!fails(Call::Close)) return HostCalls::close(fd);
    HostCalls::close(fd);
    // Set again because the real close may have changed errno since fails() set it.
    errno = error_;
    return -1;
  }
  int linkDescriptor(int fd, const char* path) override {
    return fails(Call::Link) ? -1 : HostCalls::linkDescriptor(fd, path);
  }
  int rename(const char* from, const char* to) override {
    return fails(Call::Rename) ? -1 : HostCalls::rename(from, to);
  }
  int fchmod(int fd, mode_t mode) override { return fails(Call::Fchmod) ? -1 : HostCalls::fchmod(fd, mode); }

 private:
  // Counts a call of the chosen kind and decides whether it fails, setting errno so that the
  // overrides need only return -1. With nth 3, calls one and two pass and the third fails; the
  // fourth passes under Once and fails under FromThenOn.
  bool fails(Call call) {
    if (call != call_) return false;
    ++seen_;
    if (seen_ < nth_ || (seen_ > nth_ && repeat_ == Repeat::Once)) return false;
    errno = error_;
    ++failures_;
    return true;
  }

  Call call_;
  int error_;
  int nth_;
  Repeat repeat_;
  // Counts the calls that passed as well as those that failed, unlike failures_.
  int seen_ = 0;
  int failures_ = 0;
};

constexpr const char* notStaged = "the host call never failed";

// A view, not a copy: the text must live until the call using it returns, which a temporary in the
// same statement does.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class InjectedFailure : public ::testing::Test {
 protected:
  // The only file on C at the start, so a later filesOnC() of 1 means that no new file was left
  // beside it.
  void SetUp() override { files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n"); }

  std::string listText() const { return testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")); }
  // Counts directory entries, so it sees a named file left behind but not an unnamed one.
  std::size_t filesOnC() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(files.onC("")), {}));
  }
  // Opens the list for writing through the failing calls.
  DosHandle openList(HostDosFiles& dos) {
    DosResult<DosHandle> opened = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write);
    EXPECT_TRUE(opened.ok());
    return opened.value;
  }

  testing::TemporaryMachine files;
};

// Leaving out the last argument still checks something: that the error is not a critical one.
void expectStatus(const DosStatus& status, DosError error, CriticalError critical = CriticalError::None) {
  EXPECT_EQ(status.error, error);
  EXPECT_EQ(status.critical, critical);
}

TEST_F(InjectedFailure, NoFreeHostDescriptorIsNoFreeHandle) {
  // EMFILE is the process's own limit and ENFILE the whole system's; a DOS program sees the same
  // error for both.
  for (int error : {EMFILE, ENFILE}) {
    FailingCalls calls(Call::Open, error);
    HostDosFiles dos(files.machine(), calls);
    DosStatus status = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read).status;
    ASSERT_TRUE(calls.failed()) << notStaged;
    expectStatus(status, DosError::TooManyOpenFiles);
  }
}

TEST_F(InjectedFailure, UnreadableMediaIsACriticalGeneralFailure) {
  FailingCalls calls(Call::Read, EIO);
  HostDosFiles dos(files.machine(), calls);
  DosResult<DosHandle> opened = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read);
  std::uint8_t buffer[16];
  DosResult<std::size_t> read = dos.readFile(opened.value, buffer);
  ASSERT_TRUE(calls.failed()) << notStaged;
  expectStatus(read.status, DosError::CriticalFailure, CriticalError::GeneralFailure);
  EXPECT_TRUE(read.status.isCritical());
  EXPECT_EQ(read.status.extendedError, DosError::CriticalFailure);
}

TEST_F(InjectedFailure, InterruptedCallsAreRetried) {
  // Only the first read is interrupted, so the full ten bytes arrive only if the service reads
  // again.
  FailingCalls calls(Call::Read, EINTR);
  HostDosFiles dos(files.machine(), calls);
  DosResult<DosHandle> opened = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read);
  std::uint8_t buffer[16];
  DosResult<std::size_t> read = dos.readFile(opened.value, buffer);
  ASSERT_TRUE(calls.failed()) << notStaged;
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value, 10u);
}

// failingWrite is the first host write refused, counted from 1, and bytesPerCall is the write
// limit, zero for none. The expected count is what the earlier calls took: (failingWrite - 1) *
// bytesPerCall.
struct ShortWriteCase {
  const char* name;
  int error;
  int failingWrite;
  std::size_t bytesPerCall;
  std::size_t expectedCount;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ShortWriteCase& testCase, std::ostream* out) { *out << testCase.name; }

class FullDisk : public InjectedFailure, public ::testing::WithParamInterface<ShortWriteCase> {};

TEST_P(FullDisk, GivesAShortCountAndNoError) {
  // The failure must last: if only one write failed, trying again for the remaining bytes could
  // succeed and hide the short count.
  FailingCalls calls(Call::Write, GetParam().error, GetParam().failingWrite, Repeat::FromThenOn);
  calls.writeLimit = GetParam().bytesPerCall;
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  DosResult<std::size_t> written = dos.writeFile(handle, bytesOf(std::string(50, 'x')));
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, GetParam().expectedCount);
  // Abandoned rather than closed, so the part that was written never takes the old list's place.
  dos.abandonFile(handle);
  EXPECT_EQ(listText(), "old list\r\n");
}

// In FileTooLarge, four calls of 10 bytes pass and the fifth is refused, giving 40 of the 50
// bytes.
INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         ::testing::Values(ShortWriteCase{"AtTheFirstWrite", ENOSPC, 1, 0, 0},
                                           ShortWriteCase{"AtTheThirdWrite", ENOSPC, 3, 10, 20},
                                           ShortWriteCase{"QuotaExceeded", EDQUOT, 2, 10, 10},
                                           ShortWriteCase{"FileTooLarge", EFBIG, 5, 10, 40}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(InjectedFailure, WriteErrorIsACriticalGeneralFailure) {
  // Unlike a lack of room, a device error is not turned into a short count, but reported as
  // critical.
  FailingCalls calls(Call::Write, EIO);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  DosStatus status = dos.writeFile(handle, bytesOf("x")).status;
  ASSERT_TRUE(calls.failed()) << notStaged;
  expectStatus(status, DosError::CriticalFailure, CriticalError::GeneralFailure);
}

struct NewFileCase {
  const char* name;
  Call call;
  int error;
  DosError expected;
  CriticalError critical;
};
void PrintTo(const NewFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class NewFileRefused : public InjectedFailure, public ::testing::WithParamInterface<NewFileCase> {};

TEST_P(NewFileRefused, FailsTheFirstWriteAndLeavesTheOldFile) {
  FailingCalls calls(GetParam().call, GetParam().error);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  // Even an empty write makes the new file, so the refusal shows up here. As no bytes were asked
  // for, a short count could not express it, and ENOSPC comes back as an error too.
  DosStatus status = dos.writeFile(handle, bytesOf("")).status;
  ASSERT_TRUE(calls.failed()) << notStaged;
  expectStatus(status, GetParam().expected, GetParam().critical);
  // The failed write left nothing to put in place, so closing has only the handle to free.
  EXPECT_EQ(dos.closeFile(handle).error, DosError::None);
  EXPECT_EQ(listText(), "old list\r\n");
  // Matters most for the Fchmod case, where the new file already exists when the failure comes and
  // has to be removed.
  EXPECT_EQ(filesOnC(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFileRefused,
    ::testing::Values(
        NewFileCase{"NoFreeDescriptor", Call::MakeNewFile, EMFILE, DosError::TooManyOpenFiles, CriticalError::None},
        NewFileCase{"ReadOnlyFileSystem", Call::MakeNewFile, EROFS, DosError::CriticalFailure,
                    CriticalError::WriteProtected},
        NewFileCase{"NoRoomForTheEntry", Call::MakeNewFile, ENOSPC, DosError::AccessDenied, CriticalError::None},
        NewFileCase{"PermissionsNotTaken", Call::Fchmod, EPERM, DosError::AccessDenied, CriticalError::None}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(InjectedFailure, NoRoomForTheNewFileIsAShortWrite) {
  FailingCalls calls(Call::MakeNewFile, ENOSPC);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  // The same ENOSPC as in NoRoomForTheEntry, but with three bytes asked for, so it becomes a count
  // of 0 with no error.
  DosResult<std::size_t> written = dos.writeFile(handle, bytesOf("abc"));
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0u);
}

struct CloseCase {
  const char* name;
  Call call;
  int error;
  int nth;
  DosError expected;
  CriticalError critical;
};
void PrintTo(const CloseCase& testCase, std::ostream* out) { *out << testCase.name; }

class ClosingFails : public InjectedFailure, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingFails, ReportsItKeepsTheOldFileAndFreesTheHandle) {
  // The failure comes once, so the cleanup after it runs on real host calls.
  FailingCalls calls(GetParam().call, GetParam().error, GetParam().nth);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  dos.writeFile(handle, bytesOf("new list\r\n"));
  DosStatus status = dos.closeFile(handle);
  ASSERT_TRUE(calls.failed()) << notStaged;
  expectStatus(status, GetParam().expected, GetParam().critical);
  EXPECT_EQ(listText(), "old list\r\n");
  EXPECT_EQ(filesOnC(), 1u);
  // A failed close still gives up the handle; the caller cannot close it a second time.
  EXPECT_EQ(dos.closeFile(handle).error, DosError::InvalidHandle);
}

// By closing time the writes have already reported their counts, so a full disk can no longer be a
// short count and becomes AccessDenied instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingFails,
    ::testing::Values(
        CloseCase{"WritingOutFails", Call::Fsync, EIO, 1, DosError::CriticalFailure, CriticalError::GeneralFailure},
        CloseCase{"WritingOutFindsTheDiskFull", Call::Fsync, ENOSPC, 1, DosError::AccessDenied, CriticalError::None},
        CloseCase{"ClosingTheNewFileFails", Call::Close, EIO, 1, DosError::CriticalFailure,
                  CriticalError::GeneralFailure},
        CloseCase{"LinkingInFails", Call::Link, EIO, 1, DosError::CriticalFailure, CriticalError::GeneralFailure},
        CloseCase{"LinkingInFindsNoRoomForTheName", Call::Link, ENOSPC, 1, DosError::AccessDenied,
                  CriticalError::None},
        CloseCase{"RenameRefused", Call::Rename, EACCES, 1, DosError::AccessDenied, CriticalError::None},
        CloseCase{"RenameFails", Call::Rename, EIO, 1, DosError::CriticalFailure, CriticalError::GeneralFailure},
        CloseCase{"RenameOnAReadOnlyFileSystem", Call::Rename, EROFS, 1, DosError::CriticalFailure,
                  CriticalError::WriteProtected}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(InjectedFailure, FolderNotWrittenOutIsReportedAfterTheFileIsInPlace) {
  // The second fsync of closing is the folder's.
  FailingCalls calls(Call::Fsync, EIO, 2);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  dos.writeFile(handle, bytesOf("new"));
  DosStatus status = dos.closeFile(handle);
  ASSERT_TRUE(calls.failed()) << notStaged;
  expectStatus(status, DosError::CriticalFailure, CriticalError::GeneralFailure);
  // The rename came before the folder's fsync and is not undone, so an error from closeFile does
  // not always mean that the old contents are still there.
  EXPECT_EQ(listText(), "new");
  EXPECT_EQ(filesOnC(), 1u);
}

TEST_F(InjectedFailure, FolderThatCannotBeWrittenOutIsNoFailure) {
  // fsync gives EINVAL for a descriptor that does not support syncing. That is let pass, whereas
  // EIO from the same call is reported.
  FailingCalls calls(Call::Fsync, EINVAL, 2);
  HostDosFiles dos(files.machine(), calls);
  DosHandle handle = openList(dos);
  dos.writeFile(handle, bytesOf("new"));
  DosStatus status = dos.closeFile(handle);
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(listText(), "new");
}

TEST_F(InjectedFailure, CreatingOnAFullDiskSaysNoRoomForTheEntry) {
  FailingCalls calls(Call::Open, ENOSPC);
  HostDosFiles dos(files.machine(), calls);
  DosStatus status = dos.createFile("c:\\new.lst").status;
  ASSERT_TRUE(calls.failed()) << notStaged;
  EXPECT_EQ(status.error, DosError::AccessDenied);
  // AccessDenied alone could also mean a refused permission; the extended error tells that the
  // entry could not be made.
  EXPECT_EQ(status.extendedError, DosError::CannotMake);
}

}  // namespace
}  // namespace kavelo
