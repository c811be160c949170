// SPDX-License-Identifier: MIT
// The Console with standard output redirected: the bytes of the items, line
// ends as CR LF, no colours; the column counted for fitting follows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "console/console_fixture.h"

namespace kavelo::testing {
namespace {

class ConsoleRedirectTest : public ConsoleTest {
 protected:
  void SetUp() override {
    console.openConsole();
    console.setStdoutRedirected(true);
    console.clearScreen();
  }
};

TEST_F(ConsoleRedirectTest, ItemsGoOutAsTheirBytesWithCrLfLineEnds) {
  console.setColor(14, 0);
  console.printText("Er zijn ");
  console.printNumber(1234);
  console.printLine(" bestandsnamen verwisseld");
  console.printLine("");
  console.printNumberLine(-2);
  EXPECT_EQ(dos.output, "Er zijn  1234  bestandsnamen verwisseld\r\n\r\n-2 \r\n");
  EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(ConsoleRedirectTest, EachPrintOperationIsOneWrite) {
  console.printLine("abc");
  console.printText("d");
  EXPECT_EQ(dos.outputCalls, 2);
}

TEST_F(ConsoleRedirectTest, ControlBytesGoOutUnchangedButCrAndLfBecomeLineEnds) {
  console.printText("a\rb\nc\td\ae\x1b\x0b\x0c\x1c\x1f");
  EXPECT_EQ(dos.output, "a\r\nb\r\nc\td\ae\x1b\x0b\x0c\x1c\x1f");
  EXPECT_EQ(dos.bells, 0);
}

struct ColumnCase {
  std::string name;
  std::string before;  // printed first
  std::string item;    // then this, preceded by CR LF or not
  bool lineEndFirst;
  friend void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleRedirectedColumnTest : public ConsoleRedirectTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ConsoleRedirectedColumnTest, ItemThatDoesNotFitTheCountedColumnStartsANewLine) {
  const ColumnCase& c = GetParam();
  console.printText(c.before);
  dos.output.clear();
  console.printText(c.item);
  EXPECT_EQ(dos.output, (c.lineEndFirst ? "\r\n" : "") + c.item);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ConsoleRedirectedColumnTest,
    ::testing::Values(ColumnCase{"FitsTheRestOfTheLine", std::string(75, 'x'), "12345", false},
                      ColumnCase{"OneTooLong", std::string(75, 'x'), "123456", true},
                      // A tab counts up to the next column 8k + 1.
                      ColumnCase{"TabCountsToTheNextTabColumn", "\t", std::string(72, 'y'), false},
                      ColumnCase{"TabThenTooLong", "\t", std::string(73, 'y'), true},
                      ColumnCase{"FormFeedStartsAtColumnOne", std::string(70, 'x') + "\x0c", std::string(80, 'z'),
                                 false},
                      // A line longer than the width leaves no room at all,
                      // so even an empty item ends it first.
                      ColumnCase{"EmptyItemAfterAnOverlongLine", std::string(100, 'x'), "", true}),
    [](const auto& p) { return p.param.name; });

// A tab from every column of the line counts up to the next column 8k + 1:
// an item after it that just fills the line from there stays on it, one
// byte more starts a new line.
TEST_F(ConsoleRedirectTest, TabFromEveryColumnCountsToTheNextTabColumn) {
  for (int column = 1; column <= 80; ++column) {
    const int tabColumn = (column - 1) / 8 * 8 + 9;
    const auto room = static_cast<std::size_t>(std::max(0, 81 - tabColumn));
    for (bool tooLong : {false, true}) {
      SCOPED_TRACE("tab from column " + std::to_string(column) + (tooLong ? ", one byte too long" : ", fits"));
      console.printLine("");
      console.printText(std::string(static_cast<std::size_t>(column - 1), 'x') + "\t");
      dos.output.clear();
      const std::string item(room + (tooLong ? 1 : 0), 'y');
      console.printText(item);
      EXPECT_EQ(dos.output, (tooLong ? "\r\n" : "") + item);
    }
  }
}

TEST_F(ConsoleRedirectTest, LongItemAtColumnOneGoesOutInOnePiece) {
  console.printLine(std::string(200, 'a'));
  EXPECT_EQ(dos.output, std::string(200, 'a') + "\r\n");
}

TEST_F(ConsoleRedirectTest, ColoursAndClearingStillActOnTheScreen) {
  console.setColor(30, 1);
  console.clearScreen();
  console.printLine("text");
  EXPECT_EQ(at(1, 1).attribute, 0x9E);
  EXPECT_EQ(at(25, 80).attribute, 0x9E);
  EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(ConsoleRedirectTest, PrinterEchoIsOnlyForTheScreen) {
  console.togglePrinterEcho();
  console.printLine("abc");
  EXPECT_EQ(dos.printer, "");
}

}  // namespace
}  // namespace kavelo::testing
