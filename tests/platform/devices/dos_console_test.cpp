// SPDX-License-Identifier: MIT
// The host's DOS console devices: standard output onto the screen as DOS's
// console driver writes it, or to the redirected host output; the printer
// file; keys.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/devices/host_dos_console.h"
#include "platform/video/video_memory.h"
#include "support/pseudo_terminal.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

// Puts a HostDosConsole between two pipes and a VideoMemory, so that a test can tell whether bytes
// went on the screen or out to the host. Keys are fed through one pipe and host output is taken
// from the other. The fixture names the output device outright, Console unless the derived fixture
// asks for Redirected; the tests with Detect let the console find out from /dev/null or a
// pseudo-terminal. Screen tests place the cursor first, write, and then read back cells, cursor or
// the output pipe.
class Pipe {
 public:
  Pipe() {
    // Without a pipe both ends are -1, which the destructor and closeWriter skip.
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeWriter();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  // A copy would close the same descriptors a second time.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  // Lets the reader meet the end of the data. Setting -1 makes a second call, such as the
  // destructor's, do nothing.
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  void put(std::string_view bytes) const {
    if (::write(fds_[1], bytes.data(), bytes.size()) < 0) return;
  }
  std::string take() const {
    std::string bytes;
    char chunk[4096];
    pollfd ready{fds_[0], POLLIN, 0};
    // The wait is 0 ms: an empty pipe whose writer is still open gives an empty string at once,
    // where a plain read would block the test.
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = ::read(fds_[0], chunk, sizeof(chunk));
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int fds_[2];
};

class HostDosConsoleTest : public ::testing::Test {
 protected:
  explicit HostDosConsoleTest(OutputDevice device = OutputDevice::Console)
      : dos(video, machine.root(), {input.reader(), output.writer(), device}) {}

  void cursorTo(int row, int column) {
    video.setCursorPosition(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
  }
  void paint(int row, std::uint8_t attribute) {
    for (int column = 0; column < 80; ++column) {
      // A cell is two bytes, the character and then its attribute, in rows of 80: row 3, column 0
      // has its attribute at (3 * 80 + 0) * 2 + 1 = 481.
      video.textMemory()[(static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)) * 2 + 1] = attribute;
    }
  }
  std::pair<int, int> cursor() const { return {video.hardwareCursor().row, video.hardwareCursor().column}; }
  std::string trimmed(int row) const {
    std::string text = video.rowText(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // The order counts: dos is built last, from the machine's root, the pipes and the screen, and is
  // destroyed before them.
  TemporaryMachine machine;
  Pipe input;
  Pipe output;
  VideoMemory video;
  HostDosConsole dos;
};

TEST_F(HostDosConsoleTest, TextGoesOnTheScreenAtTheCursorInTheCellsOwnColours) {
  paint(3, 0x1E);
  cursorTo(3, 10);
  const int presents = video.presentCount();
  dos.writeOutput("*Break*");
  EXPECT_EQ(video.rowText(3).substr(10, 7), "*Break*");
  EXPECT_EQ(video.cell(3, 10).attribute, 0x1E);
  EXPECT_EQ(cursor(), std::make_pair(3, 17));
  // Seven characters in one call are presented once, not once each.
  EXPECT_EQ(video.presentCount(), presents + 1);
  EXPECT_EQ(output.take(), "");
}

struct DriverCase {
  std::string name;
  int row;
  int column;
  std::string bytes;
  int expectedRow;
  int expectedColumn;
  friend void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }
};

class HostDosConsoleDriverTest : public HostDosConsoleTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(HostDosConsoleDriverTest, ControlBytesMoveTheCursorAsTheConsoleDriverDoes) {
  const DriverCase& c = GetParam();
  cursorTo(c.row, c.column);
  dos.writeOutput(c.bytes);
  EXPECT_EQ(cursor(), std::make_pair(c.expectedRow, c.expectedColumn));
}

// A line feed keeps the column and a carriage return the row. In the wrap case a goes in column 78
// and b in 79, the last, and the cursor moves on at once to row 5, column 0.
INSTANTIATE_TEST_SUITE_P(
    Bytes, HostDosConsoleDriverTest,
    ::testing::Values(DriverCase{"CarriageReturn", 4, 30, "\r", 4, 0}, DriverCase{"LineFeed", 4, 30, "\n", 5, 30},
                      DriverCase{"CrLf", 4, 30, "\r\n", 5, 0}, DriverCase{"Backspace", 4, 30, "\b", 4, 29},
                      DriverCase{"BackspaceStopsAtColumnOne", 4, 0, "\b", 4, 0},
                      DriverCase{"TabToTheNextEighth", 4, 3, "\t", 4, 8},
                      DriverCase{"WrapAfterTheLastColumn", 4, 78, "ab", 5, 0},
                      // The cursor word of a full line points past the last column.
                      DriverCase{"FullLineGoesOnBelow", 4, 80, "x", 5, 1}),
    [](const auto& p) { return p.param.name; });

TEST_F(HostDosConsoleTest, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  video.textMemory()[0] = 'T';
  // The first cell of row 1; after one scroll it has to be in row 0.
  video.textMemory()[80 * 2] = 'S';
  paint(24, 0x4F);
  cursorTo(24, 5);
  dos.writeOutput("copied\r\n");
  EXPECT_EQ(video.cell(0, 0).character, 'S');
  EXPECT_EQ(trimmed(23), "     copied");
  EXPECT_EQ(trimmed(24), "");
  // The new row takes the colours of the cell the cursor was on.
  EXPECT_EQ(video.cell(24, 0).attribute, 0x4F);
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
}

TEST_F(HostDosConsoleTest, BellRingsTheTerminalAndWritesNothingOnTheScreen) {
  cursorTo(0, 0);
  dos.writeOutput("a\ab");
  EXPECT_EQ(trimmed(0), "ab");
  // take also empties the pipe, so the next check sees only the second bell.
  EXPECT_EQ(output.take(), "\a");
  dos.ringBell();
  EXPECT_EQ(output.take(), "\a");
}

TEST_F(HostDosConsoleTest, ChildOutputIsShownUntilTheChildClosesIt) {
  Pipe child;
  child.put("        1 file(s) copied\r\n");
  // Closed before the relay starts: relayOutput goes on until the end of the data, and nothing
  // later in this test would close the writer.
  child.closeWriter();
  cursorTo(6, 0);
  dos.relayOutput(child.reader());
  EXPECT_EQ(trimmed(6), "        1 file(s) copied");
  EXPECT_EQ(cursor(), std::make_pair(7, 0));
}

class RedirectedHostDosConsoleTest : public HostDosConsoleTest {
 protected:
  RedirectedHostDosConsoleTest() : HostDosConsoleTest(OutputDevice::Redirected) {}
};

TEST_F(RedirectedHostDosConsoleTest, RedirectedBytesGoOutUnchangedAndTheScreenStays) {
  cursorTo(2, 2);
  dos.writeOutput("\r\nFile not found\r\n\a\t");
  EXPECT_EQ(output.take(), "\r\nFile not found\r\n\a\t");
  EXPECT_EQ(trimmed(2), "");
  EXPECT_EQ(cursor(), std::make_pair(2, 2));
  EXPECT_FALSE(dos.outputIsConsole());
}

TEST_F(RedirectedHostDosConsoleTest, PipeCountsAsAFileAndTheNullDeviceAsADevice) {
  // Bit 0080h of the word marks a device, so it is clear for a pipe.
  EXPECT_EQ(dos.deviceInformation(1) & 0x0080, 0);
  EXPECT_EQ(dos.deviceInformation(0) & 0x0080, 0);
  const int null = ::open("/dev/null", O_RDWR);
  HostDosConsole onNull(video, machine.root(), {null, null, OutputDevice::Detect});
  // The mask takes in the two low bits as well: the null device is a device, but neither console
  // input nor console output.
  EXPECT_EQ(onNull.deviceInformation(1) & 0x0083, 0x0080);
  ::close(null);
}

TEST(HostDosConsoleTerminalTest, TerminalIsTheConsoleForInputAndOutput) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  VideoMemory video;
  TemporaryMachine machine;
  HostDosConsole dos(video, machine.root(), {pty.device(), pty.device(), OutputDevice::Detect});
  EXPECT_TRUE(dos.outputIsConsole());
  EXPECT_EQ(dos.deviceInformation(0) & 0x0081, 0x0081);
  EXPECT_EQ(dos.deviceInformation(1) & 0x0082, 0x0082);
}

TEST(HostDosConsoleTerminalTest, TypeAheadIsDiscarded) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  VideoMemory video;
  TemporaryMachine machine;
  HostDosConsole dos(video, machine.root(), {pty.device(), pty.device(), OutputDevice::Detect});
  pty.type("abc\r");
  (void)pty.drawn();  // lets the keys arrive
  dos.discardTypeAhead();
  EXPECT_FALSE(pty.inputWaiting());
}

TEST_F(RedirectedHostDosConsoleTest, KeyFromRedirectedInputIsOneByte) {
  input.put("xy");
  dos.awaitFreshKey();
  char rest = 0;
  // Only x may be gone; y stays for whoever reads next.
  ASSERT_EQ(::read(input.reader(), &rest, 1), 1);
  EXPECT_EQ(rest, 'y');
  input.closeWriter();
  dos.awaitFreshKey();  // the end of the input ends the wait too
}

TEST_F(HostDosConsoleTest, PrinterBytesAreAppendedToThePrinterFile) {
  machine.writeHostFile(machine.root() / "prn", "earlier\r\n");
  EXPECT_TRUE(dos.writePrinter('o').ok());
  EXPECT_TRUE(dos.writePrinter('k').ok());
  EXPECT_EQ(TemporaryMachine::readHostFile(machine.root() / "prn"), "earlier\r\nok");
}

TEST_F(HostDosConsoleTest, PrinterThatCannotBeWrittenFails) {
  std::filesystem::create_directory(machine.root() / "prn");  // a folder where the file should be
  const DosStatus status = dos.writePrinter('x');
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.device, DeviceKind::Character);
}

}  // namespace
}  // namespace kavelo::testing
