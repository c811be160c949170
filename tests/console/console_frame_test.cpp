// SPDX-License-Identifier: MIT
// The Console around the run: opening on the display found at the start,
// the first use, the cursor around commands and at the end.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console_fixture.h"
#include "platform/video/video_memory.h"

namespace kavelo::testing {
namespace {

// Row and column count from 0 here, while the fixture's at() and row() count from 1: cursorAt(9,
// 4) is row 10, column 5 in the checks.
VideoSetup cursorAt(std::uint8_t row, std::uint8_t column, std::uint16_t shape = 0x0607) {
  VideoSetup setup;
  setup.cursor = {row, column, shape};
  return setup;
}

class ConsoleFrameTest : public ConsoleTest {
 protected:
  explicit ConsoleFrameTest(VideoSetup setup = {}) : ConsoleTest(setup) {}
  // Writes straight to video memory, past the console, so it can set up the screen before the
  // first use. The row counts from 1 and 80 columns are assumed: row 2 starts at byte 160. Only
  // character bytes change; the attributes stay.
  void putText(int row, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      video.textMemory()[((static_cast<std::size_t>(row) - 1) * 80 + i) * 2] = static_cast<std::uint8_t>(text[i]);
    }
  }
};

class ConsoleOpenAtCursorTest : public ConsoleFrameTest {
 protected:
  ConsoleOpenAtCursorTest() : ConsoleFrameTest(cursorAt(9, 4)) {}
};

// Opening alone does not count as first use; the first print does, and it keeps the position found
// at the start.
TEST_F(ConsoleOpenAtCursorTest, PrintingStartsAtTheCursorFoundAtTheStart) {
  console.openConsole();
  EXPECT_FALSE(console.firstUseDone());
  console.printText("x");
  EXPECT_TRUE(console.firstUseDone());
  EXPECT_EQ(at(10, 5).character, 'x');
}

class ConsoleOpenOnLastRowTest : public ConsoleFrameTest {
 protected:
  ConsoleOpenOnLastRowTest() : ConsoleFrameTest(cursorAt(24, 0)) {}
};

// Row 24 counted from 0 is screen row 25, below the viewport. The first print scrolls rows 1 to 24
// up by one and lands on row 24, while row 25 keeps its text.
TEST_F(ConsoleOpenOnLastRowTest, CursorOnTheLastRowScrollsTheViewportAtFirstUse) {
  putText(2, "second");
  putText(25, "last");
  console.openConsole();
  console.printText("x");
  EXPECT_EQ(trimmedRow(1), "second");
  EXPECT_EQ(trimmedRow(24), "x");
  EXPECT_EQ(trimmedRow(25), "last");
}

struct DisplayCase {
  std::string name;
  std::uint8_t mode;
  std::uint8_t rows;
  AdapterClass adapter;
  // What the run then prints on.
  std::uint8_t expectedMode;
  int expectedRows;
  int expectedColumns;
  // GoogleTest finds this through argument-dependent lookup and shows the case's name in its
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleDisplayTest : public ConsoleFrameTest, public ::testing::WithParamInterface<DisplayCase> {
 protected:
  ConsoleDisplayTest() : ConsoleFrameTest(setupOf(GetParam())) {}
  // Static because it runs before the base class is constructed. GetParam() already works there,
  // since GoogleTest sets the parameter before it creates the fixture.
  static VideoSetup setupOf(const DisplayCase& c) {
    VideoSetup setup;
    setup.mode = c.mode;
    setup.rows = c.rows;
    setup.adapter = c.adapter;
    setup.cursor = {3, 7, 0x0607};
    return setup;
  }
};

TEST_P(ConsoleDisplayTest, RunPrintsOnTheTextModeThatMatches) {
  const DisplayCase& c = GetParam();
  console.openConsole();
  console.clearScreen();
  EXPECT_EQ(video.mode(), c.expectedMode);
  EXPECT_EQ(video.rows(), c.expectedRows);
  EXPECT_EQ(video.columns(), c.expectedColumns);
  // A full row fills it exactly, and the row below the viewport is never
  // printed on.
  for (int r = 1; r < c.expectedRows; ++r) console.printLine(std::string(static_cast<std::size_t>(c.expectedColumns), 'a' + r % 26));
  EXPECT_EQ(video.rowText(0), std::string(static_cast<std::size_t>(c.expectedColumns), 'a' + 2 % 26));
  EXPECT_EQ(video.rowText(c.expectedRows - 1), std::string(static_cast<std::size_t>(c.expectedColumns), ' '));
}

// A replaced graphics mode keeps its column count: 0x12 becomes the 80-column mode 3 and 0x0D the
// 40-column mode 1. The names become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Displays, ConsoleDisplayTest,
    ::testing::Values(DisplayCase{"Colour80x25", 3, 25, AdapterClass::Vga, 3, 25, 80},
                      DisplayCase{"Colour40Columns", 1, 25, AdapterClass::Cga, 1, 25, 40},
                      DisplayCase{"Vga50Rows", 3, 50, AdapterClass::Vga, 3, 50, 80},
                      DisplayCase{"Ega43Rows", 3, 43, AdapterClass::Ega, 3, 43, 80},
                      DisplayCase{"Monochrome", 7, 25, AdapterClass::Mda, 7, 25, 80},
                      // Rows the run does not take, and graphics, are replaced by 25 rows.
                      DisplayCase{"Vga30RowsBecomes25", 3, 30, AdapterClass::Vga, 3, 25, 80},
                      DisplayCase{"GraphicsBecomesText", 0x12, 25, AdapterClass::Vga, 3, 25, 80},
                      DisplayCase{"Graphics40ColumnsBecomesText", 0x0D, 25, AdapterClass::Ega, 1, 25, 40}),
    [](const auto& p) { return p.param.name; });

class ConsoleMismatchTest : public ConsoleFrameTest {
 protected:
  ConsoleMismatchTest() : ConsoleFrameTest(mismatched()) {}
  static VideoSetup mismatched() {
    // The cursor starts away from the corner, so that printing at row 1, column 1 can only come
    // from the mode change.
    VideoSetup setup = cursorAt(10, 10);
    setup.mode = 0x12;
    return setup;
  }
};

TEST_F(ConsoleMismatchTest, ModeSetAtFirstUseStartsPrintingTopLeft) {
  console.openConsole();
  console.printText("x");
  EXPECT_EQ(video.mode(), 3);
  EXPECT_EQ(at(1, 1).character, 'x');
}

TEST_F(ConsoleFrameTest, FirstUseLoadsTheStandardPaletteAndHidesTheCursor) {
  PaletteRegisters odd{};
  odd.fill(0x3F);
  video.setPalette(odd, 5);
  console.openConsole();
  // Opening leaves the palette as it was found; clearing the screen is the first use, and that
  // loads the standard one and sets the border from 5 to 0.
  EXPECT_EQ(video.palette(), odd);
  console.clearScreen();
  EXPECT_EQ(video.palette(), standardTextPalette);
  EXPECT_EQ(video.border(), 0);
  EXPECT_FALSE(video.cursorShown());
}

class ConsoleCgaTest : public ConsoleFrameTest {
 protected:
  ConsoleCgaTest() : ConsoleFrameTest(cga()) {}
  static VideoSetup cga() {
    VideoSetup setup;
    setup.adapter = AdapterClass::Cga;
    return setup;
  }
};

// The palette survives the first use on this adapter. Backgrounds 9 and 1 differ only in the bit
// of value 8: with it the border becomes 0x10, without it 0x00.
TEST_F(ConsoleCgaTest, ColoursSetTheBorderOnlyOnCgaClassAdapters) {
  PaletteRegisters odd{};
  odd.fill(0x01);
  video.setPalette(odd, 0);
  startRun();
  EXPECT_EQ(video.palette(), odd);
  video.setBorder(5);
  console.setColor(7, 9);
  EXPECT_EQ(video.border(), 0x10);
  console.setColor(7, 1);
  EXPECT_EQ(video.border(), 0x00);
}

TEST_F(ConsoleFrameTest, ColoursLeaveTheBorderAloneOnVga) {
  startRun();
  // Set after startRun(), because the first use itself puts the border at 0.
  video.setBorder(5);
  console.setColor(7, 9);
  EXPECT_EQ(video.border(), 5);
}

class ConsoleMonochromeEgaTest : public ConsoleFrameTest {
 protected:
  ConsoleMonochromeEgaTest() : ConsoleFrameTest(monochrome()) {}
  static VideoSetup monochrome() {
    VideoSetup setup;
    setup.mode = 7;
    setup.adapter = AdapterClass::Ega;
    return setup;
  }
};

// Colour 7 on 1 would be attribute 0x17, but the background is dropped and 0x07 remains. Only 0 on
// 7 keeps its background, as 0x70.
TEST_F(ConsoleMonochromeEgaTest, BackgroundIsDroppedExceptForReverseVideo) {
  startRun();
  console.setColor(7, 1);
  console.printText("a");
  console.setColor(0, 7);
  console.printText("b");
  EXPECT_EQ(at(1, 1).attribute, 0x07);
  EXPECT_EQ(at(1, 2).attribute, 0x70);
}

TEST_F(ConsoleFrameTest, CommandOutputStartsAtThePrintPositionWithTheCursorShown) {
  startRun();
  console.printText("Achtergrond");
  console.releaseScreen();
  // The text has 11 characters, so the command's output continues in column 12 of row 1.
  EXPECT_EQ(hardwareCursor(), std::make_pair(1, 12));
  EXPECT_EQ(video.hardwareCursor().shape, 0x0707);
  EXPECT_TRUE(video.cursorShown());
}

TEST_F(ConsoleMonochromeEgaTest, MonochromeCommandCursorUsesLinesTwelve) {
  startRun();
  console.releaseScreen();
  EXPECT_EQ(video.hardwareCursor().shape, 0x0C0C);
}

TEST_F(ConsoleFrameTest, PrintingGoesOnWhereTheCommandLeftTheCursor) {
  startRun();
  console.releaseScreen();
  video.setCursorPosition(0, 6, 3);  // the command's output ended there
  // Reclaiming takes over the cursor the command left: row 6, column 3 from 0 is row 7, fourth
  // character, where the text is expected.
  console.reclaimScreen();
  EXPECT_FALSE(video.cursorShown());
  console.printText("Het");
  EXPECT_EQ(row(7).substr(3, 3), "Het");
}

// All 24 viewport rows are filled, then the command leaves the cursor on row 25. The next print
// scrolls "1" away and starts at the left of row 24, not at the command's column 6.
TEST_F(ConsoleFrameTest, CommandThatEndsOnTheLastRowScrollsAndLeavesThatRow) {
  startRun();
  numberRows();
  console.releaseScreen();
  markLastRow("copied");
  video.setCursorPosition(0, 24, 6);
  console.reclaimScreen();
  console.printText("Het");
  EXPECT_EQ(trimmedRow(1), "2");
  EXPECT_EQ(trimmedRow(24), "Het");
  EXPECT_EQ(trimmedRow(25), "copied");
}

// Two lines leave the print position at row 3, column 1. Closing puts the cursor there with the
// shape found at the start, and the printed rows stay unchanged.
TEST_F(ConsoleOpenAtCursorTest, EndGivesTheCursorItsShapeBelowTheLastLine) {
  console.openConsole();
  console.clearScreen();
  console.printLine("one");
  console.printLine("two");
  const std::string before = row(1) + row(2);
  console.closeConsole();
  EXPECT_EQ(row(1) + row(2), before);
  EXPECT_EQ(hardwareCursor(), std::make_pair(3, 1));
  EXPECT_EQ(video.hardwareCursor().shape, 0x0607);
}

TEST_F(ConsoleFrameTest, EndFollowsOutputThatDosWroteAfterTheLastPrint) {
  startRun();
  console.printText("Achtergrond wordt: ");
  // The fatal report and the key prompt go through DOS, which moves the
  // cursor word on.
  video.setCursorPosition(0, 4, 0);
  // Closing goes by the cursor word, not by the end of the console's own last print, which is
  // still on row 1. Otherwise the cursor would land on top of the DOS output.
  console.closeConsole();
  EXPECT_EQ(hardwareCursor(), std::make_pair(5, 1));
}

class ConsoleHiddenAtStartTest : public ConsoleFrameTest {
 protected:
  // Bit 5 of the shape's high byte switches the cursor off. Restoring this shape at the end would
  // leave it invisible, so closing gives the visible 0x0707 instead.
  ConsoleHiddenAtStartTest() : ConsoleFrameTest(cursorAt(0, 0, 0x2000)) {}
};

TEST_F(ConsoleHiddenAtStartTest, CursorHiddenAtTheStartComesBackVisible) {
  startRun();
  console.closeConsole();
  EXPECT_EQ(video.hardwareCursor().shape, 0x0707);
}

TEST_F(ConsoleFrameTest, PrinterEchoStartsOffAndToggles) {
  console.openConsole();
  EXPECT_FALSE(console.printerEcho());
  console.togglePrinterEcho();
  EXPECT_TRUE(console.printerEcho());
  console.togglePrinterEcho();
  EXPECT_FALSE(console.printerEcho());
}

}  // namespace
}  // namespace kavelo::testing
