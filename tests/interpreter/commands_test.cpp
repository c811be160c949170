// SPDX-License-Identifier: MIT
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "interpreter_fixture.h"

namespace kavelo::testing {
namespace {

using namespace std::string_literals;

// Runs command lines through the interpreter on a temporary machine and compares outcome and
// printed text, line ends included. Tables of OutputCase feed one parameterised test for ECHO,
// VER, TYPE, EXIT and unknown names; separate tests cover the echo state, TYPE on a folder or
// FIFO, and DIR. As run() builds a new interpreter for every line, a test that needs a current
// directory puts it in the machine's state first.
struct OutputCase {
  const char* line;
  CommandOutcome outcome;
  std::string output;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c) { return out << c.line; }

class BuiltinCommand : public InterpreterTest, public ::testing::WithParamInterface<OutputCase> {
 protected:
  // The s suffix keeps all 20 bytes, closing NUL included, where a plain literal would end before
  // it. TYPE is expected to print the 18 bytes ahead of 0x1A, the DOS end-of-file mark.
  void SetUp() override { writeOnC("notes.txt", "line one\r\nline two\x1A\0"s); }
};

TEST_P(BuiltinCommand, IsTheTextADosUserExpects) {
  LineResult result = run(GetParam().line);
  EXPECT_EQ(result.outcome, GetParam().outcome);
  EXPECT_EQ(result.output, GetParam().output);
}

constexpr CommandOutcome ok = CommandOutcome::Succeeded;
constexpr CommandOutcome failed = CommandOutcome::Failed;

// Nothing but blanks after the name counts as no argument, so the state is shown. With text, one
// character after the name is dropped and trailing blanks go: "Echo  two  blanks " prints " two
// blanks". A point right after the name is dropped in the same way.
INSTANTIATE_TEST_SUITE_P(
    Echo, BuiltinCommand,
    ::testing::Values(OutputCase{"echo", ok, "ECHO is on\r\n"}, OutputCase{"ECHO   ", ok, "ECHO is on\r\n"},
                      OutputCase{"echo Achtergrond wordt", ok, "Achtergrond wordt\r\n"},
                      OutputCase{"Echo  two  blanks ", ok, " two  blanks\r\n"},
                      OutputCase{"echo.", ok, "\r\n"}, OutputCase{"echo.dot", ok, "dot\r\n"}));

// Leading blanks and case do not matter, and a blank line succeeds in silence. "cdx" guards
// against matching by first letters, and notes.txt exists on C: yet is no command.
INSTANTIATE_TEST_SUITE_P(
    Others, BuiltinCommand,
    ::testing::Values(OutputCase{"ver", ok, "KAVELO Command Interpreter version 2.5\r\n"},
                      OutputCase{"  VeR", ok, "KAVELO Command Interpreter version 2.5\r\n"},
                      OutputCase{"", ok, ""}, OutputCase{"   \t ", ok, ""},
                      OutputCase{"exit", CommandOutcome::Exit, ""},
                      OutputCase{"format c:", failed, "Bad command or file name\r\n"},
                      OutputCase{"cdx", failed, "Bad command or file name\r\n"},
                      OutputCase{"notes.txt", failed, "Bad command or file name\r\n"},
                      OutputCase{"\\command.com", failed, "Bad command or file name\r\n"}));

INSTANTIATE_TEST_SUITE_P(
    Type, BuiltinCommand,
    ::testing::Values(OutputCase{"type notes.txt", ok, "line one\r\nline two"},
                      OutputCase{"TYPE C:\\NOTES.TXT", ok, "line one\r\nline two"},
                      OutputCase{"type gone.txt", failed, "File not found - gone.txt\r\n"},
                      OutputCase{"type e:notes.txt", failed, "Invalid drive\r\n"},
                      OutputCase{"type", failed, "Required parameter missing\r\n"}));

TEST_F(InterpreterTest, EchoOffIsTheStateThatEchoShows) {
  HostDosFiles files(machine.machine());
  TextOutput output;
  // One interpreter carries out all four lines, where run() would make a new one for each.
  // Switching prints nothing, so the output holds just the two answers.
  CommandInterpreter interpreter(machine.machine(), files, output);
  interpreter.execute("echo off");
  interpreter.execute("echo");
  interpreter.execute("ECHO ON");
  interpreter.execute("echo");
  EXPECT_EQ(output.text(), "ECHO is off\r\nECHO is on\r\n");
}

TEST_F(InterpreterTest, TypeOfAFolderIsRefused) {
  machine.makeFolder(machine.onC("WINDOWS"));
  LineResult refused = run("type windows");
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, "Access denied\r\n");
}

// Opening a FIFO can release a writer waiting for a reader, and opening a
// device can act on it: TYPE must refuse them without opening them.
TEST_F(InterpreterTest, TypeOfAFifoIsRefusedWithoutOpeningIt) {
  const std::filesystem::path fifo = machine.onC("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // IN_NONBLOCK makes the read below return -1 at once when no event is queued; a blocking
  // descriptor would hang the test just when TYPE behaves.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

  LineResult refused = run("type pipe");
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, "Access denied\r\n");
  char events[4096];
  // A negative result stands for no queued IN_OPEN event. A buffer too small for an event would
  // make read fail as well, so 4096 bytes leave ample room for one.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
  ::close(watch);
}

class DirectoryListing : public InterpreterTest {
 protected:
  void SetUp() override {
    writeOnC("WINDOWS/temp.jpg", "12345");
    writeOnC("WINDOWS/Strand.jpg", "123");
    machine.makeFolder(machine.onC("WINDOWS/system"));
    // The listing of WINDOWS must leave this file out of both names and counts: 2 files, not 3.
    writeOnC("WINDOWS/.kavelo-a1b2c3", "half a picture");
    // Names that DOS cannot hold are not on its disk, and their bytes must
    // not reach the screen: an ESC sequence would act on the terminal, a
    // line feed forge a line of the listing.
    for (const char* name : {"evil\x1b[2J.jpg", "two\nlines.jpg", "bell\a.jpg", "what?.jpg"}) {
      writeOnC("WINDOWS/"s + name, "x");
    }
  }

  // The listing without its last line, which tells the free space of the
  // host's disk.
  static std::string withoutFreeSpace(const std::string& listing) {
    // "dir(s)" has six characters, so the cut falls right behind it; text without it comes back
    // whole.
    std::size_t last = listing.rfind("dir(s)");
    return last == std::string::npos ? listing : listing.substr(0, last + 6);
  }
};

TEST_F(DirectoryListing, ShowsFoldersFilesAndCounts) {
  MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");
  LineResult listed = run("dir");
  EXPECT_EQ(listed.outcome, CommandOutcome::Succeeded);
  // Folders and files stand mixed in one order of names. The dot entries count as folders, so
  // system makes 3, and the 8 bytes are 3 + 5.
  EXPECT_EQ(withoutFreeSpace(listed.output),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\WINDOWS\r\n"
            "\r\n"
            "         <DIR>  .\r\n"
            "         <DIR>  ..\r\n"
            "             3  Strand.jpg\r\n"
            "         <DIR>  system\r\n"
            "             5  temp.jpg\r\n"
            "        2 file(s)              8 bytes\r\n"
            "        3 dir(s)");
  EXPECT_TRUE(listed.output.ends_with(" bytes free\r\n"));
}

TEST_F(DirectoryListing, RootHasNoDotEntries) {
  LineResult listed = run("DIR C:\\");
  EXPECT_EQ(withoutFreeSpace(listed.output),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\\r\n"
            "\r\n"
            "         <DIR>  WINDOWS\r\n"
            "        0 file(s)              0 bytes\r\n"
            "        1 dir(s)");
}

TEST_F(DirectoryListing, OfAFileShowsThatFileAlone) {
  LineResult listed = run("dir \\windows\\TEMP.JPG");
  // Heading and entry show the names as they are on the disk, WINDOWS and temp.jpg, not as typed.
  EXPECT_EQ(withoutFreeSpace(listed.output),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\WINDOWS\r\n"
            "\r\n"
            "             5  temp.jpg\r\n"
            "        1 file(s)              5 bytes\r\n"
            "        0 dir(s)");
}

TEST_F(DirectoryListing, OfWhatIsNotThereIsRefused) {
  EXPECT_EQ(run("dir \\nothing").output, "File not found\r\n");
  EXPECT_EQ(run("dir e:").output, "Invalid drive\r\n");
  EXPECT_EQ(run("dir \\nothing").outcome, CommandOutcome::Failed);
}

}  // namespace
}  // namespace kavelo::testing
