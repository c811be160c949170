// SPDX-License-Identifier: MIT
#include "platform/files/host_dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/machine/machine_state.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Runs HostDosFiles against a real temporary host folder and checks both the DOS result and what
// the host folder then holds. The fixture puts one small list file and one folder on drive C.
// Tests act through DOS paths and handles, then look at the host directly, so an error or a stray
// file shows even when the DOS calls report success. A table of refusals pairs host conditions
// with the DOS errors they must give. The remaining tests follow a handle from opening to closing
// or abandoning, where a file opened for writing changes on the host at closing and a created one
// changes at once.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  // The span borrows the text's storage, so it must be used while that text lives; the string
  // literals passed here live for the whole run.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The machine is declared before the services, so it is built first and destroyed last: handles a
// test leaves open are dropped while the temporary folder still exists.
class HostDosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten bytes, eight letters and spaces plus CR LF; the sizes checked further down rest on this
    // length.
    files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n");
    files.makeFolder(files.onC("windows"));
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
  // open the test goes on with whatever handle value the result holds.
  DosHandle openOk(std::string_view path, OpenAccess access) {
    DosResult<DosHandle> opened = dos.openFile(path, access);
    EXPECT_TRUE(opened.ok()) << path << ": error " << static_cast<int>(opened.status.error);
    return opened.value;
  }
  std::size_t write(DosHandle handle, std::string_view text) {
    DosResult<std::size_t> written = dos.writeFile(handle, bytesOf(text));
    EXPECT_TRUE(written.ok());
    return written.value;
  }
  // Reads until a read gives zero bytes, the DOS sign for the end of the file. A failed read also
  // ends the loop, with the text gathered so far, so an error cannot make it spin for ever.
  std::string readAll(DosHandle handle) {
    std::string text;
    // Smaller than the list file on purpose of coverage: its ten bytes need more than one read,
    // for example 7, then 3, then 0, so the position must advance between calls.
    std::vector<std::uint8_t> buffer(7);
    for (;;) {
      DosResult<std::size_t> got = dos.readFile(handle, buffer);
      EXPECT_TRUE(got.ok());
      if (!got.ok() || got.value == 0) return text;
      text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value));
    }
  }
  // Goes to the host file without passing through the DOS services, so it shows what another host
  // program would see at that moment, even while a DOS handle is open.
  std::string hostText(const std::string& relative) const {
    return testing::TemporaryMachine::readHostFile(files.onC(relative));
  }
  std::vector<std::string> namesOnC() const { return testing::TemporaryMachine::namesIn(files.onC("")); }

  testing::TemporaryMachine files;
  HostDosFiles dos{files.machine()};
};

// --- errors from real host conditions ---

enum class Operation { OpenRead, OpenWrite, Create };
// The superuser passes the host's own permission checks.
enum class Who { AnyUser, OrdinaryUser };

// One host condition and the error it must give: `prepare` changes the folder after SetUp, then
// `operation` is tried on `path`. A null `prepare` leaves the folder as SetUp made it.
struct RefusalCase {
  const char* name;
  std::function<void(const testing::TemporaryMachine&)> prepare;
  const char* path;
  Operation operation;
  DosError error;
  Who who = Who::AnyUser;
};
void PrintTo(const RefusalCase& testCase, std::ostream* out) { *out << testCase.name; }

class HostDosFilesRefuses : public HostDosFilesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HostDosFilesRefuses, WithTheDosErrorOfTheHostCondition) {
  // Cases that rest on the host's own refusal would open without error for the superuser, so they
  // are skipped there instead of failing.
  if (GetParam().who == Who::OrdinaryUser && testing::runningAsRoot())
    GTEST_SKIP() << "needs an ordinary user: the superuser is never refused";
  // A case given nullptr holds an empty std::function, and calling that would throw.
  if (GetParam().prepare) GetParam().prepare(files);
  DosResult<DosHandle> result;
  switch (GetParam().operation) {
    case Operation::OpenRead: result = dos.openFile(GetParam().path, OpenAccess::Read); break;
    case Operation::OpenWrite: result = dos.openFile(GetParam().path, OpenAccess::Write); break;
    case Operation::Create: result = dos.createFile(GetParam().path); break;
  }
  EXPECT_EQ(result.status.error, GetParam().error);
  // The error must stand in both fields of the status, and a refusal of this kind must not count
  // as a critical error.
  EXPECT_EQ(result.status.extendedError, GetParam().error);
  EXPECT_FALSE(result.status.isCritical());
}

// The cases using this run for the superuser too, whom the host lets write to a 0444 file. The
// refusal therefore has to come from the permission bits, not from a failed host open.
void readOnlyList(const testing::TemporaryMachine& files) { ::chmod(files.onC("backgrnd.lst").c_str(), 0444); }
// A plain blocking open of a pipe for reading waits for a writer, and none comes here, so the case
// finishes only if the open is refused without waiting.
void fifo(const testing::TemporaryMachine& files) { ::mkfifo(files.onC("pipe").c_str(), 0666); }
void lockedFolder(const testing::TemporaryMachine& files) { ::chmod(files.onC("windows").c_str(), 0555); }
void unreadableList(const testing::TemporaryMachine& files) { ::chmod(files.onC("backgrnd.lst").c_str(), 0); }
// The file is written before the folder is locked, since an ordinary user can add nothing to a
// 0555 folder. Only the folder's mode is changed, so it is the folder that causes the refusal.
void listInLockedFolder(const testing::TemporaryMachine& files) {
  files.writeHostFile(files.onC("windows/temp.jpg"), "jpg");
  lockedFolder(files);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostDosFilesRefuses,
    ::testing::Values(
        RefusalCase{"MissingFileForReading", nullptr, "c:\\none.lst", Operation::OpenRead, DosError::FileNotFound},
        RefusalCase{"MissingFileForWriting", nullptr, "c:\\none.lst", Operation::OpenWrite, DosError::FileNotFound},
        RefusalCase{"MissingFolder", nullptr, "c:\\none\\backgrnd.lst", Operation::OpenRead, DosError::PathNotFound},
        RefusalCase{"MissingFolderForCreating", nullptr, "c:\\none\\x", Operation::Create, DosError::PathNotFound},
        RefusalCase{"MissingDrive", nullptr, "q:\\backgrnd.lst", Operation::OpenRead, DosError::InvalidDrive},
        RefusalCase{"FolderForReading", nullptr, "c:\\windows", Operation::OpenRead, DosError::AccessDenied},
        RefusalCase{"FolderForWriting", nullptr, "c:\\windows", Operation::OpenWrite, DosError::AccessDenied},
        RefusalCase{"FolderForCreating", nullptr, "c:\\windows", Operation::Create, DosError::AccessDenied},
        RefusalCase{"DriveRootForReading", nullptr, "c:\\", Operation::OpenRead, DosError::AccessDenied},
        RefusalCase{"ReadOnlyFileForWriting", readOnlyList, "c:\\backgrnd.lst", Operation::OpenWrite,
                    DosError::AccessDenied},
        RefusalCase{"ReadOnlyFileForCreating", readOnlyList, "c:\\backgrnd.lst", Operation::Create,
                    DosError::AccessDenied},
        RefusalCase{"PipeIsNoFile", fifo, "c:\\pipe", Operation::OpenRead, DosError::AccessDenied},
        RefusalCase{"UnwritableFolderForWriting", listInLockedFolder, "c:\\windows\\temp.jpg", Operation::OpenWrite,
                    DosError::AccessDenied, Who::OrdinaryUser},
        RefusalCase{"UnwritableFolderForCreating", lockedFolder, "c:\\windows\\new.jpg", Operation::Create,
                    DosError::AccessDenied, Who::OrdinaryUser},
        RefusalCase{"UnreadableFile", unreadableList, "c:\\backgrnd.lst", Operation::OpenRead, DosError::AccessDenied,
                    Who::OrdinaryUser}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HostDosFilesTest, ReadOnlyFileCanStillBeRead) {
  readOnlyList(files);
  // The upper-case DOS path has to find the lower-case host name.
  DosHandle handle = openOk("C:\\BACKGRND.LST", OpenAccess::Read);
  EXPECT_EQ(readAll(handle), "old list\r\n");
  EXPECT_TRUE(dos.closeFile(handle).ok());
}

// --- handles ---

TEST_F(HostDosFilesTest, HandlesStartAfterTheStandardDevicesAndRunOutAtTheTableSize) {
  std::vector<DosHandle> handles;
  // Handles 0 to 4 belong to the standard devices, so the first file gets 5 and the following ones
  // count up without gaps.
  for (DosHandle expected = 5; expected < HostDosFiles::handleTableSize; ++expected) {
    handles.push_back(openOk("c:\\backgrnd.lst", OpenAccess::Read));
    EXPECT_EQ(handles.back(), expected);
  }
  DosResult<DosHandle> oneTooMany = dos.openFile("c:\\backgrnd.lst", OpenAccess::Read);
  EXPECT_EQ(oneTooMany.status.error, DosError::TooManyOpenFiles);
  // With no handle free, creating has to fail before it touches the host; otherwise an empty
  // new.txt would be left behind.
  EXPECT_EQ(dos.createFile("c:\\new.txt").status.error, DosError::TooManyOpenFiles);
  EXPECT_FALSE(std::filesystem::exists(files.onC("new.txt")));

  ASSERT_TRUE(dos.closeFile(handles[3]).ok());
  // handles[3] is handle 8, the one free place in a full table, so the next open must get it
  // again.
  EXPECT_EQ(openOk("c:\\backgrnd.lst", OpenAccess::Read), handles[3]);
}

TEST_F(HostDosFilesTest, HandlesNotOpenAreInvalid) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Read);
  ASSERT_TRUE(dos.closeFile(handle).ok());
  std::uint8_t byte = 0;
  // Covers device handles, the handle just closed, and numbers that were not opened in this test.
  for (DosHandle invalid : {DosHandle{0}, DosHandle{1}, DosHandle{4}, handle, DosHandle{19}, DosHandle{20}}) {
    EXPECT_EQ(dos.readFile(invalid, {&byte, 1}).status.error, DosError::InvalidHandle);
    EXPECT_EQ(dos.writeFile(invalid, bytesOf("x")).status.error, DosError::InvalidHandle);
    EXPECT_EQ(dos.seekToEnd(invalid).status.error, DosError::InvalidHandle);
    EXPECT_EQ(dos.deviceInformation(invalid).status.error, DosError::InvalidHandle);
    EXPECT_EQ(dos.closeFile(invalid).error, DosError::InvalidHandle);
    // Gives no status to check; the call just has to return without harm for a handle that is not
    // open.
    dos.abandonFile(invalid);
  }
}

TEST_F(HostDosFilesTest, HandleServesOnlyTheAccessItWasOpenedFor) {
  DosHandle reading = openOk("c:\\backgrnd.lst", OpenAccess::Read);
  DosHandle writing = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  std::uint8_t byte = 0;
  EXPECT_EQ(dos.writeFile(reading, bytesOf("x")).status.error, DosError::AccessDenied);
  EXPECT_EQ(dos.readFile(writing, {&byte, 1}).status.error, DosError::AccessDenied);
}

// --- reading ---

TEST_F(HostDosFilesTest, ReadingGivesTheBytesThenZeroAtTheEnd) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Read);
  EXPECT_EQ(readAll(handle), "old list\r\n");
  std::uint8_t byte = 0;
  // Reading again at the end gives zero once more, not an error.
  EXPECT_EQ(dos.readFile(handle, {&byte, 1}).value, 0u);
  EXPECT_EQ(dos.seekToEnd(handle).value, 10u);
}

TEST_F(HostDosFilesTest, DeviceInformationIsADiskFileOnItsDrive) {
  files.writeHostFile(files.root() / "d" / "x", "x");
  DosHandle onC = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  DosHandle onD = openOk("d:\\x", OpenAccess::Read);
  EXPECT_EQ(dos.deviceInformation(onC).value, 0x0042);  // C: is drive 2, not written yet
  // The low bits hold the drive counted from A: as 0, so D: gives 3, and 0x40 is added while
  // nothing has been written: 0x40 + 3 = 0x43.
  EXPECT_EQ(dos.deviceInformation(onD).value, 0x0043);
  write(onC, "x");
  // The first write clears the 0x40 bit and leaves the drive number: 0x42 becomes 0x02.
  EXPECT_EQ(dos.deviceInformation(onC).value, 0x0002);
  EXPECT_EQ(dos.deviceInformation(onC).value & deviceIsCharacter, 0);
}

// --- writing: new contents take the old ones' place only on closing ---

TEST_F(HostDosFilesTest, OldContentsStayUntilTheHandleIsClosed) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  EXPECT_EQ(write(handle, "b.jpg\r\n"), 7u);
  EXPECT_EQ(write(handle, "a.jpg\r\n"), 7u);
  EXPECT_EQ(hostText("backgrnd.lst"), "old list\r\n");
  // Opened while fourteen new bytes wait in the other handle, this reader must still get the old
  // file.
  DosHandle reader = openOk("c:\\backgrnd.lst", OpenAccess::Read);

  ASSERT_TRUE(dos.closeFile(handle).ok());
  EXPECT_EQ(hostText("backgrnd.lst"), "b.jpg\r\na.jpg\r\n");
  // A reader that opened the old file goes on reading it whole.
  EXPECT_EQ(readAll(reader), "old list\r\n");
  // The exact list of names also shows that no working file stays behind after the replacement.
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "windows"}));
}

TEST_F(HostDosFilesTest, ClosingWithoutAWriteLeavesTheFileUntouched) {
  struct stat before {};
  ::stat(files.onC("backgrnd.lst").c_str(), &before);
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  // A handle opened for writing starts with empty contents, so its end is 0 although the file on
  // the host still has ten bytes.
  EXPECT_EQ(dos.seekToEnd(handle).value, 0u);
  ASSERT_TRUE(dos.closeFile(handle).ok());
  struct stat after {};
  ::stat(files.onC("backgrnd.lst").c_str(), &after);
  // Equal contents alone would not tell an untouched file from a rewritten copy; the same inode
  // number shows that no new file took its place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(hostText("backgrnd.lst"), "old list\r\n");
}

TEST_F(HostDosFilesTest, AbandoningLeavesTheOldContentsAndNoNewFile) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  write(handle, "half a li");
  dos.abandonFile(handle);
  EXPECT_EQ(hostText("backgrnd.lst"), "old list\r\n");
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "windows"}));
  // Abandoning also frees the handle, so closing it afterwards is an error.
  EXPECT_EQ(dos.closeFile(handle).error, DosError::InvalidHandle);
}

TEST_F(HostDosFilesTest, FilesLeftOpenAreAbandonedWithTheServices) {
  {
    // A second instance in its own block, because the fixture's one lives until the test is over.
    // Its destructor runs at the closing brace with the handle still open and must discard the
    // three bytes.
    HostDosFiles other(files.machine());
    DosResult<DosHandle> handle = other.openFile("c:\\backgrnd.lst", OpenAccess::Write);
    other.writeFile(handle.value, bytesOf("new"));
  }
  EXPECT_EQ(hostText("backgrnd.lst"), "old list\r\n");
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "windows"}));
}

TEST_F(HostDosFilesTest, ZeroByteWriteCutsTheFile) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  // A write of no bytes still counts as a write: closing now replaces the ten old bytes with an
  // empty file, whereas closing without a write keeps them.
  EXPECT_EQ(write(handle, ""), 0u);
  ASSERT_TRUE(dos.closeFile(handle).ok());
  EXPECT_EQ(hostText("backgrnd.lst"), "");
}

TEST_F(HostDosFilesTest, ZeroByteWriteKeepsWhatCameBefore) {
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  write(handle, "");
  write(handle, "abc");
  // The cut falls at the current position, 3 by now, so the three bytes before it stay.
  write(handle, "");
  EXPECT_EQ(dos.seekToEnd(handle).value, 3u);
  ASSERT_TRUE(dos.closeFile(handle).ok());
  EXPECT_EQ(hostText("backgrnd.lst"), "abc");
}

TEST_F(HostDosFilesTest, ReplacedFileKeepsItsPermissions) {
  ::chmod(files.onC("backgrnd.lst").c_str(), 0640);
  DosHandle handle = openOk("c:\\backgrnd.lst", OpenAccess::Write);
  write(handle, "new");
  ASSERT_TRUE(dos.closeFile(handle).ok());
  struct stat info {};
  ::stat(files.onC("backgrnd.lst").c_str(), &info);
  // The mask drops the file type bits of st_mode and keeps the permissions. The replacement must
  // take over 0640 rather than the mode a new file would get.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(HostDosFilesTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  testing::TemporaryFolder elsewhere;
  std::filesystem::path real = elsewhere.path() / "real.lst";
  std::ofstream(real) << "old";
  std::filesystem::create_symlink(real, files.onC("linked.lst"));

  DosHandle handle = openOk("c:\\LINKED.LST", OpenAccess::Write);
  write(handle, "new");
  ASSERT_TRUE(dos.closeFile(handle).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(files.onC("linked.lst")));
  EXPECT_EQ(std::filesystem::read_symlink(files.onC("linked.lst")), real);
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(real), "new");
  // One entry means that no working file is left in the target's folder either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
}

TEST_F(HostDosFilesTest, LinkToAReadOnlyFileIsReadOnly) {
  files.writeHostFile(files.onC("real.lst"), "old");
  ::chmod(files.onC("real.lst").c_str(), 0444);
  // The read-only mode sits on the target, so the open must judge the file the link leads to, not
  // the link.
  std::filesystem::create_symlink("real.lst", files.onC("link.lst"));
  EXPECT_EQ(dos.openFile("c:\\link.lst", OpenAccess::Write).status.error, DosError::AccessDenied);
}

// --- creating ---

TEST_F(HostDosFilesTest, CreatedFileIsEmptyNormalAndWrittenInPlace) {
  DosResult<DosHandle> created = dos.createFile("c:\\WINDOWS\\Temp.jpg");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(hostText("windows/Temp.jpg"), "");
  write(created.value, "picture");
  // Unlike a file opened for writing, a created one shows its bytes on the host before the handle
  // is closed.
  EXPECT_EQ(hostText("windows/Temp.jpg"), "picture");
  EXPECT_EQ(dos.seekToEnd(created.value).value, 7u);
  ASSERT_TRUE(dos.closeFile(created.value).ok());

  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ::stat(files.onC("windows/Temp.jpg").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(HostDosFilesTest, CreatingAnExistingFileEmptiesIt) {
  DosResult<DosHandle> created = dos.createFile("C:\\BACKGRND.LST");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(dos.closeFile(created.value).ok());
  EXPECT_EQ(hostText("backgrnd.lst"), "");
  // The existing entry is reused with its lower-case name; a second file named BACKGRND.LST would
  // show up in this list.
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "windows"}));
}

TEST_F(HostDosFilesTest, RelativePathsFollowTheMachinesCurrentDirectory) {
  // A path without drive or folder has to resolve against the directory kept in the machine's
  // state, so temp.jpg lands in windows on C:.
  ASSERT_TRUE(MachineState::setCurrentDirectory(files.machine(), 'C', "\\windows").ok());
  DosResult<DosHandle> created = dos.createFile("temp.jpg");
  ASSERT_TRUE(created.ok());
  dos.closeFile(created.value);
  EXPECT_TRUE(std::filesystem::exists(files.onC("windows/temp.jpg")));
}

}  // namespace
}  // namespace kavelo
