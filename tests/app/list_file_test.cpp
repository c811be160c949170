// SPDX-License-Identifier: MIT
#include "app/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "support/fake_dos_files.h"
#include "support/run_errors.h"
#include "support/temporary_machine.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

using testing::FakeDosFiles;
using testing::runtimeErrorOf;

// Reads the list into an EntryTable and writes it back, checking entries, bytes and error numbers.
// The usual path is openForReading, readLine until endOfList, closeListFile, openForWriting,
// writeLine and closeAfterWriting, which puts the new list in place; closeOnExit gives up whatever
// is open and leaves the old list. Failures are set on FakeDosFiles, and its failuresGiven count
// proves that they were met. One test works on real host files instead. The entries' text takes
// room in the process-wide string space, so the fixture resets that around each test.
const std::string listPath(ListFile::listPath);
constexpr const char* notStaged = "the failure set on the files was never given";

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StringSpace::instance().reset(); }
  // The table is emptied first, so that no entry still refers to the string space when it is
  // reset.
  void TearDown() override {
    table.clear();
    StringSpace::instance().reset();
  }

  // The reading loop of the run: the first line is always read, each later
  // one only when something is left.
  int readEntries() {
    // Leaves the list open: the caller goes on to writeEntries() or calls closeOnExit(). Since the
    // first line is read without asking endOfList(), an empty list raises an error instead of
    // giving a count of 0.
    list.openForReading();
    Single index = 0;
    do {
      index = index + 1;
      list.readLine(table, index);
    } while (!list.endOfList());
    return static_cast<int>(index);
  }

  std::vector<std::string> entries(int count) {
    std::vector<std::string> texts;
    // Entries are numbered from 1, as readEntries() stored them.
    for (int i = 1; i <= count; ++i) texts.push_back(table.entrySlot(static_cast<Single>(i)).str());
    return texts;
  }

  void writeEntries(int count) {
    // The list is still open from reading, and opening it for writing in that state raises
    // FileAlreadyOpen.
    list.closeListFile();
    list.openForWriting();
    for (int i = 1; i <= count; ++i) list.writeLine(table.entrySlot(static_cast<Single>(i)).view());
    list.closeAfterWriting();
  }

  FakeDosFiles files;
  // Works on files, so it is declared after it and destroyed before it.
  ListFile list{files};
  EntryTable table;
};

struct ReadingCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> entries;
  // Can differ from bytes: each entry is written with CR LF, whatever ended it when it was read.
  std::string writtenBack;
};

TEST_F(ListFileTest, ReadsLinesByTheTextFileRulesAndWritesThemBackWithCrLf) {
  // A CR ends a line and takes a following LF with it, so CR CR LF gives the end of one line and
  // then an empty line. Straight after an LF, a CR is text. A NUL disappears but does end that
  // after-LF state. In the first NUL row the length 7 takes in the literal's own closing NUL; the
  // NULs after the line end still count as something left to read, which gives the empty second
  // entry.
  const std::vector<ReadingCase> cases = {
      {"crlf only", "\r\n", {""}, "\r\n"},
      {"no end after last", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"cr alone ends lines", "a\rb\rc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
      {"lf alone is text", "a\nb\nc", {"a\nb\nc"}, "a\nb\nc\r\n"},
      {"lf alone up to the first cr", "a\nb\rc\r\n", {"a\nb", "c"}, "a\nb\r\nc\r\n"},
      {"lf then cr is text", "a\n\rb\r\n", {"a\n\rb"}, "a\n\rb\r\n"},
      {"crlf after lf is text", "a\n\r\nb\r\n", {"a\n\r\nb"}, "a\n\r\nb\r\n"},
      {"cr cr lf is an empty line", "a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"end marker ends the data", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"end marker after a line end", "a\r\n\x1A\r\n", {"a"}, "a\r\n"},
      {"nul bytes vanish", std::string("a\0b\r\n\0", 7), {"ab", ""}, "ab\r\n\r\n"},
      {"nul after lf ends the after-lf state", std::string("a\n\0\rb", 5), {"a\n", "b"}, "a\n\r\nb\r\n"},
      {"blanks tabs quotes kept", " \t\"x, y\" \r\n", {" \t\"x, y\" "}, " \t\"x, y\" \r\n"},
      {"high bytes kept", "\x82\xff\x7f\r\n", {"\x82\xff\x7f"}, "\x82\xff\x7f\r\n"},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    files.files[listPath] = c.bytes;
    int count = readEntries();
    EXPECT_EQ(entries(count), c.entries);
    writeEntries(count);
    EXPECT_EQ(files.files[listPath], c.writtenBack);
    // Gives the entries' room back before the next case fills the table.
    table.clear();
  }
}

TEST_F(ListFileTest, LongLinesAreReadWholeAcrossPiecesAndBuffers) {
  // The lengths lie on both sides of 255 and 512. With 511, the CR is byte 512 of the file and the
  // LF byte 513, so a 512-byte buffer ends between the two.
  for (std::size_t length : {254u, 255u, 256u, 510u, 511u, 512u, 513u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    // A running alphabet shows a piece that is lost, doubled or out of order. Neither 255 nor 512
    // is a multiple of 26, so a shift by one piece or buffer changes the letters.
    for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>('a' + i % 26);
    files.files[listPath] = line + "\r\nnext\r\n";
    int count = readEntries();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries(count), (std::vector<std::string>{line, "next"}));
    writeEntries(count);
    EXPECT_EQ(files.files[listPath], line + "\r\nnext\r\n");
    table.clear();
  }
}

TEST_F(ListFileTest, NothingToReadIsInputPastEndOfFile) {
  // An end marker as the first byte leaves as little to read as an empty file. The literal is
  // split because a hex escape would otherwise swallow the letters after it.
  for (std::string bytes : {std::string(), std::string("\x1A" "abc\r\n")}) {
    files.files[listPath] = bytes;
    EXPECT_EQ(runtimeErrorOf([&] { readEntries(); }), InputPastEndOfFile);
    // readEntries() does not close the list, so it is closed here before the next case opens it.
    list.closeOnExit();
  }
}

TEST_F(ListFileTest, FiveHundredLinesFitAndTheFiveHundredAndFirstIsOutOfRange) {
  std::string fiveHundred;
  for (int i = 1; i <= 500; ++i) fiveHundred += "p" + std::to_string(i) + ".jpg\r\n";
  files.files[listPath] = fiveHundred;
  EXPECT_EQ(readEntries(), 500);
  list.closeOnExit();
  table.clear();

  // The extra line is empty, yet it needs entry 501 and fails like any other.
  files.files[listPath] = fiveHundred + "\r\n";
  EXPECT_EQ(runtimeErrorOf([&] { readEntries(); }), SubscriptOutOfRange);
  list.closeOnExit();
  EXPECT_EQ(files.files[listPath], fiveHundred + "\r\n");
}

TEST_F(ListFileTest, LinesTooLongForTheSpaceOrTheLengthLimitFail) {
  // This is shorter than the 32766 bytes accepted below, so it is the room that runs out here and
  // not the length limit.
  files.files[listPath] = std::string(30000, 'z') + "\r\n";
  EXPECT_EQ(runtimeErrorOf([&] { readEntries(); }), OutOfStringSpace);
  list.closeOnExit();

  // With room enough, the length limit of a join is what stops a line.
  StringSpace::instance().reset(200000);
  // The longest line that is accepted; one byte more, 32767, is refused although the space has
  // room for it.
  files.files[listPath] = std::string(32766, 'z') + "\r\n";
  EXPECT_EQ(readEntries(), 1);
  list.closeOnExit();
  files.files[listPath] = std::string(32767, 'z') + "\r\n";
  EXPECT_EQ(runtimeErrorOf([&] { readEntries(); }), IllegalFunctionCall);
  list.closeOnExit();
}

TEST_F(ListFileTest, OpeningFailuresGiveTheirErrorNumbers) {
  struct Case {
    const char* name;
    DosStatus status;
    int readError;
    int writeError;
  };
  DosStatus sharing = DosStatus::failed(DosError::AccessDenied);
  // DOS gives the same plain code as for an ordinary refusal. The extended error tells them apart:
  // PermissionDenied with it, PathFileAccessError without.
  sharing.extendedError = DosError::SharingViolation;
  // The two openings agree except when no handle is free: reading then reports FileNotFound and
  // writing TooManyFiles.
  const std::vector<Case> cases = {
      {"path not found", DosStatus::failed(DosError::PathNotFound), PathNotFound, PathNotFound},
      {"access denied", DosStatus::failed(DosError::AccessDenied), PathFileAccessError, PathFileAccessError},
      {"sharing violation", sharing, PermissionDenied, PermissionDenied},
      {"no free handle", DosStatus::failed(DosError::TooManyOpenFiles), FileNotFound, TooManyFiles},
      {"write-protected", DosStatus::criticalError(CriticalError::WriteProtected), PermissionDenied,
       PermissionDenied},
      {"not ready", DosStatus::criticalError(CriticalError::NotReady), DiskNotReady, DiskNotReady},
      {"general failure", DosStatus::criticalError(CriticalError::GeneralFailure), DeviceIoError,
       DeviceIoError},
  };
  files.files[listPath] = "a\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.failOpenRead = c.status;
    int given = files.failuresGiven;
    const int readError = runtimeErrorOf([&] { list.openForReading(); });
    ASSERT_GT(files.failuresGiven, given) << notStaged;
    EXPECT_EQ(readError, c.readError);
    // Cleared so that the opening for writing meets its own failure and no other.
    files.failOpenRead.reset();
    files.failOpenWrite = c.status;
    given = files.failuresGiven;
    const int writeError = runtimeErrorOf([&] { list.openForWriting(); });
    ASSERT_GT(files.failuresGiven, given) << notStaged;
    EXPECT_EQ(writeError, c.writeError);
    files.failOpenWrite.reset();
    // A failed opening must leave the list closed, or the next case would start from an open one.
    EXPECT_EQ(list.mode(), ListFile::Mode::Closed);
  }
  EXPECT_EQ(files.openHandles(), 0);
}

TEST_F(ListFileTest, MissingListIsFileNotFoundAndNothingIsCreated) {
  EXPECT_EQ(runtimeErrorOf([&] { list.openForReading(); }), FileNotFound);
  EXPECT_TRUE(files.files.empty());
}

TEST_F(ListFileTest, ReadOnlyListIsReadButNotRewritten) {
  files.files[listPath] = "a\r\nb\r\n";
  files.readOnly[listPath] = true;
  int count = readEntries();
  EXPECT_EQ(count, 2);
  list.closeListFile();
  const int error = runtimeErrorOf([&] { list.openForWriting(); });
  // Exactly one refusal: reading the list went through, and opening it for writing was turned
  // down.
  ASSERT_EQ(files.failuresGiven, 1) << "the read-only list was never refused";
  EXPECT_EQ(error, PathFileAccessError);
  EXPECT_EQ(files.files[listPath], "a\r\nb\r\n");
}

TEST_F(ListFileTest, OpeningForWritingWhileOpenIsFileAlreadyOpen) {
  files.files[listPath] = "a\r\n";
  list.openForReading();
  EXPECT_EQ(runtimeErrorOf([&] { list.openForWriting(); }), FileAlreadyOpen);
}

TEST_F(ListFileTest, ListRemovedBeforeTheRewriteIsCreatedAgain) {
  files.files[listPath] = "a\r\n";
  int count = readEntries();
  list.closeListFile();
  files.files.erase(listPath);
  list.openForWriting();
  // The list has one line, so count is 1 and this writes all of it.
  list.writeLine(table.entrySlot(static_cast<Single>(count)).view());
  list.closeAfterWriting();
  EXPECT_EQ(files.files[listPath], "a\r\n");
}

// Over the host's files: a list gone since it was read is nowhere while it
// is written, not even empty, so a run ended before the close (a break, a
// kill) leaves no list rather than an empty one; the close puts it in
// place whole.
TEST_F(ListFileTest, ListRemovedBeforeTheRewriteAppearsOnlyWhole) {
  std::string entriesText;
  for (int i = 0; i < 100; ++i) entriesText += "picture-" + std::to_string(i) + ".jpg\r\n";
  // Both passes write the same entries; they differ in whether closeAfterWriting() is reached.
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "ended before the close");
    testing::TemporaryMachine machine;
    const std::filesystem::path onHost = machine.onC("backgrnd.lst");
    machine.writeHostFile(onHost, entriesText);
    HostDosFiles host(machine.machine());
    ListFile hostList(host);
    hostList.openForReading();
    Single count = 0;
    do {
      count = count + 1;
      hostList.readLine(table, count);
    } while (!hostList.endOfList());
    hostList.closeListFile();
    std::filesystem::remove(onHost);

    hostList.openForWriting();
    EXPECT_FALSE(std::filesystem::exists(onHost));
    // More than the buffer holds, so that some of it has gone to the host.
    for (Single i = 1; i <= count; i = i + 1) hostList.writeLine(table.entrySlot(i).view());
    EXPECT_FALSE(std::filesystem::exists(onHost));
    if (!closed) {
      hostList.closeOnExit();
      EXPECT_FALSE(std::filesystem::exists(onHost));
      // The directory is empty as well, so the unfinished contents are not left behind under
      // another name.
      EXPECT_EQ(testing::TemporaryMachine::namesIn(machine.onC("")), std::vector<std::string>{});
      continue;
    }
    hostList.closeAfterWriting();
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(onHost), entriesText);
    table.clear();
  }
}

TEST_F(ListFileTest, CreateFailuresGiveTheirErrorNumbers) {
  struct Case {
    DosStatus status;
    int error;
  };
  DosStatus noRoom = DosStatus::failed(DosError::AccessDenied);
  // Turns a refused creation from PathFileAccessError into TooManyFiles; the case after it has the
  // same plain code without the extended error.
  noRoom.extendedError = DosError::CannotMake;
  for (const Case& c : std::vector<Case>{{noRoom, TooManyFiles},
                                         {DosStatus::failed(DosError::AccessDenied), PathFileAccessError},
                                         {DosStatus::failed(DosError::FileNotFound), FileNotFound},
                                         {DosStatus::failed(DosError::TooManyOpenFiles), TooManyFiles}}) {
    // No list exists in this test, so opening it for writing has to create one and meets this
    // failure.
    files.failCreate = c.status;
    const int given = files.failuresGiven;
    const int error = runtimeErrorOf([&] { list.openForWriting(); });
    ASSERT_GT(files.failuresGiven, given) << notStaged;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(ListFileTest, TransferFailuresGiveTheirErrorNumbers) {
  files.files[listPath] = "a\r\n";
  files.failRead = DosStatus::failed(DosError::AccessDenied);
  const int refused = runtimeErrorOf([&] { readEntries(); });
  ASSERT_EQ(files.failuresGiven, 1) << notStaged;
  EXPECT_EQ(refused, PathFileAccessError);
  // Takes the place of the first failure. The list is then closed, so that the second round starts
  // with a fresh opening.
  files.failRead = DosStatus::criticalError(CriticalError::UnknownMedia);
  list.closeOnExit();
  const int unknownMedia = runtimeErrorOf([&] { readEntries(); });
  ASSERT_EQ(files.failuresGiven, 2) << notStaged;
  EXPECT_EQ(unknownMedia, DiskMediaError);
  list.closeOnExit();
  EXPECT_EQ(files.openHandles(), 0);
}

// The old list must survive every failure of the rewrite: a full disk, a
// refused write, a failed close, new contents that cannot be put in place,
// or an end of the run before the close.
TEST_F(ListFileTest, FailedRewriteLeavesTheOldListComplete) {
  std::string old;
  for (int i = 0; i < 100; ++i) old += "picture-" + std::to_string(i) + ".jpg\r\n";
  struct Case {
    const char* name;
    // Which write of the rewrite goes wrong, with 0 for none. If failWrite is set that write fails
    // with its status; if not, it comes up short, which is reported as DiskFull.
    int shortWriteAt;
    std::optional<DosStatus> failWrite;
    std::optional<DosStatus> failClose;
    int error;
    std::optional<DosStatus> failPutInPlace = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"disk full on the first buffer", 2, std::nullopt, std::nullopt, DiskFull},
      {"disk full later", 4, std::nullopt, std::nullopt, DiskFull},
      {"write refused", 3, DosStatus::failed(DosError::AccessDenied), std::nullopt, PathFileAccessError},
      {"write-protected", 1, DosStatus::criticalError(CriticalError::WriteProtected), std::nullopt,
       PermissionDenied},
      {"close fails", 0, std::nullopt, DosStatus::criticalError(CriticalError::GeneralFailure), DeviceIoError},
      {"the new list cannot be put in place", 0, std::nullopt, std::nullopt, PathFileAccessError,
       DosStatus::failed(DosError::AccessDenied)},
      {"the new list cannot be written out", 0, std::nullopt, std::nullopt, DeviceIoError,
       DosStatus::criticalError(CriticalError::GeneralFailure)},
      {"the disk is write-protected as the new list is put in place", 0, std::nullopt, std::nullopt,
       PermissionDenied, DosStatus::criticalError(CriticalError::WriteProtected)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.files[listPath] = old;
    int count = readEntries();
    // Starts the count again, so that shortWriteAt is measured from the beginning of this rewrite.
    files.writeCalls = 0;
    files.shortWriteAt = c.shortWriteAt;
    // The failures are set only after readEntries(), so the reading itself succeeds and the table
    // is full.
    files.failWrite = c.failWrite;
    files.failClose = c.failClose;
    files.failPutInPlace = c.failPutInPlace;
    const int given = files.failuresGiven;
    const int error = runtimeErrorOf([&] { writeEntries(count); });
    ASSERT_GT(files.failuresGiven, given) << notStaged;
    EXPECT_EQ(error, c.error);
    // Done while the failures are still set: giving up the rewrite must keep the old list and free
    // the handle even then.
    list.closeOnExit();
    files.failWrite.reset();
    files.failClose.reset();
    files.failPutInPlace.reset();
    files.shortWriteAt = 0;
    EXPECT_EQ(files.files[listPath], old);
    EXPECT_EQ(files.openHandles(), 0);
    table.clear();
  }
}

TEST_F(ListFileTest, EndOfRunDuringTheRewriteKeepsTheOldList) {
  files.files[listPath] = "a\r\nb\r\n";
  int count = readEntries();
  list.closeListFile();
  list.openForWriting();
  // Writes only the last entry, "b". Had the broken-off rewrite taken effect, the list would be
  // that one line instead of both.
  list.writeLine(table.entrySlot(static_cast<Single>(count)).view());
  list.closeOnExit();
  EXPECT_EQ(files.files[listPath], "a\r\nb\r\n");
  EXPECT_EQ(files.openHandles(), 0);
}

TEST_F(ListFileTest, ReadsAndWritesGoThroughTheBuffer) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "name" + std::to_string(i) + "\r\n";
  files.files[listPath] = many;
  files.readCalls = 0;
  int count = readEntries();
  // The list has 10 × 7 + 90 × 8 + 200 × 9 = 2590 bytes, and 2590 / 512 + 2 = 7. Six buffers hold
  // it all, which leaves one call to spare; a call for each line would take 300.
  EXPECT_LE(files.readCalls, static_cast<int>(many.size() / 512 + 2));
  files.writeCalls = 0;
  writeEntries(count);
  EXPECT_EQ(files.files[listPath], many);
  EXPECT_LE(files.writeCalls, static_cast<int>(many.size() / 512 + 2));
}

}  // namespace
}  // namespace kavelo
