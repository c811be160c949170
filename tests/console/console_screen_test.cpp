// SPDX-License-Identifier: MIT
// The Console on the screen: colours, line fitting, control bytes, ends of
// line and scrolling, read back from the memory image of the cells.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console_fixture.h"

namespace kavelo::testing {
namespace {

using ConsoleScreenTest = ConsoleTest;

// The expected byte takes bit 4 of the foreground as its bit 7, the background in bits 4 to 6 and
// the low four bits of the foreground below. For setColor(30, 1), 30 is 16 + 14, which gives 0x80
// + 0x10 + 0x0E = 0x9E.
struct AttributeCase {
  int foreground;
  int background;
  std::uint8_t attribute;
  friend void PrintTo(const AttributeCase& c, std::ostream* os) { *os << "setColor(" << c.foreground << ", " << c.background << ")"; }
};

class ConsoleColorAttributeTest : public ConsoleTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ConsoleColorAttributeTest, TextAndScrolledRowsCarryTheAttributeOfTheColours) {
  const AttributeCase& c = GetParam();
  startRun();
  console.setColor(c.foreground, c.background);
  console.printLine("x");
  EXPECT_EQ(at(1, 1).attribute, c.attribute);
  // The blanks that clearing brings in have the same colours.
  console.clearScreen();
  EXPECT_EQ(at(12, 40).attribute, c.attribute);
  EXPECT_EQ(at(25, 80).attribute, c.attribute);
}

INSTANTIATE_TEST_SUITE_P(Colours, ConsoleColorAttributeTest,
                         ::testing::Values(AttributeCase{14, 0, 0x0E}, AttributeCase{15, 0, 0x0F},
                                           AttributeCase{4, 0, 0x04}, AttributeCase{2, 0, 0x02},
                                           AttributeCase{30, 1, 0x9E}, AttributeCase{7, 0, 0x07},
                                           // Only the low three bits of a background reach the cell.
                                           AttributeCase{7, 9, 0x17}, AttributeCase{16, 0, 0x80},
                                           AttributeCase{31, 15, 0xFF}));

struct RangeCase {
  int foreground;
  int background;
  friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << "setColor(" << c.foreground << ", " << c.background << ")"; }
};

class ConsoleColorRangeTest : public ConsoleTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ConsoleColorRangeTest, ColourOutOfRangeIsAnIllegalFunctionCallAndChangesNothing) {
  startRun();
  // Colours other than the starting ones are set first so that a half-done change would show. If
  // setColor(7, 16) stored its foreground before refusing the background, the x would come out as
  // 0x17 instead of 0x9E.
  console.setColor(30, 1);
  EXPECT_EQ(runtimeErrorOf([&] { console.setColor(GetParam().foreground, GetParam().background); }),
            IllegalFunctionCall);
  console.printText("x");
  EXPECT_EQ(at(1, 1).attribute, 0x9E);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ConsoleColorRangeTest,
                         ::testing::Values(RangeCase{32, 0}, RangeCase{7, 16}, RangeCase{-1, 0}, RangeCase{7, -1}));

TEST_F(ConsoleScreenTest, ClearScreenBlanksEveryRowInLightGreyOnBlack) {
  // Dirties all 80 * 25 cells, two bytes each, character then attribute. It has to come before
  // startRun, or blanks found later would prove nothing. The loop variable hides the helper at(),
  // which is usable again after the loop.
  for (std::size_t at = 0; at < 80 * 25 * 2; at += 2) {
    video.textMemory()[at] = 'z';
    video.textMemory()[at + 1] = 0x4E;
  }
  startRun();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(at(r, c).attribute, 0x07) << r << "," << c;
  }
  EXPECT_EQ(hardwareCursor(), std::make_pair(1, 1));
  EXPECT_EQ(video.hardwareCursor().shape, hiddenCursorShape);
}

TEST_F(ConsoleScreenTest, NumberItemsCarryABlankBehindAndTheSignPositionInFront) {
  startRun();
  console.printText("Er zijn ");
  console.printNumber(1234);
  console.printLine(" bestandsnamen verwisseld");
  console.printNumberLine(-2);
  // The 39 characters are 8 for the first text, 6 for " 1234 " and 25 for the last text. Of the
  // two blanks after the number, one is its own and one opens the next item.
  EXPECT_EQ(row(1).substr(0, 39), "Er zijn  1234  bestandsnamen verwisseld");
  EXPECT_EQ(row(2).substr(0, 4), "-2  ");
  EXPECT_EQ(outputPoint(), std::make_pair(3, 1));
}

struct FitCase {
  std::string name;
  int nameLength;
  std::string firstRow;  // row 1 without its trailing blanks
  int nameRow;           // the row where the name starts
  int nextRow;           // where output continues after the end of line
  friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleFitItemTest : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

// The label is 19 characters long, so 61 columns are left from column 20 on. A name of 61 ends in
// column 80 of row 1; one of 62 moves whole to row 2, and its end of line leads to row 3.
TEST_P(ConsoleFitItemTest, NameAfterTheLabelStartsWhereItFits) {
  const FitCase& c = GetParam();
  const std::string name(static_cast<std::size_t>(c.nameLength), 'n');
  startRun();
  console.printText("Achtergrond wordt: ");
  EXPECT_EQ(outputPoint(), std::make_pair(1, 20));
  console.printLine(name);
  EXPECT_EQ(trimmedRow(1), c.firstRow);
  EXPECT_EQ(row(c.nameRow).substr(c.nameRow == 1 ? 19 : 0, 4), "nnnn");
  EXPECT_EQ(outputPoint(), std::make_pair(c.nextRow, 1));
  EXPECT_EQ(trimmedRow(c.nextRow), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ConsoleFitItemTest,
    ::testing::Values(
        // Ends exactly in column 80; the end of line moves down only once.
        FitCase{"EndsInTheLastColumn", 61, "Achtergrond wordt: " + std::string(61, 'n'), 1, 2},
        FitCase{"OneTooManyStartsOnTheNextRow", 62, "Achtergrond wordt:", 2, 3},
        // 80 on row 2, 70 on row 3.
        FitCase{"LongerThanARowContinuesOnTheRowsBelow", 150, "Achtergrond wordt:", 2, 4}),
    [](const auto& p) { return p.param.name; });

// After 80 characters the output point waits behind column 80, so the end of line makes the only
// step down. A wrap done at once would put b on row 3.
TEST_F(ConsoleScreenTest, LineOfExactlyTheScreenWidthLeavesNoEmptyRow) {
  startRun();
  console.printLine(std::string(80, 'a'));
  console.printLine("b");
  EXPECT_EQ(row(1), std::string(80, 'a'));
  EXPECT_EQ(trimmedRow(2), "b");
}

// An item of 100 fits on no row. Without the exception for column 1, an end of line would come
// first and leave row 1 empty.
TEST_F(ConsoleScreenTest, ItemAtColumnOneIsNeverPrecededByAnEndOfLine) {
  startRun();
  console.printLine(std::string(100, 'a'));
  EXPECT_EQ(row(1), std::string(80, 'a'));
  EXPECT_EQ(trimmedRow(2), std::string(20, 'a'));
  EXPECT_EQ(outputPoint(), std::make_pair(3, 1));
}

TEST_F(ConsoleScreenTest, NumberItemCountsItsTrailingBlankWhenFitting) {
  startRun();
  console.printText(std::string(75, 'x'));
  console.printNumber(123);  // " 123 " fills columns 76 to 80
  EXPECT_EQ(row(1).substr(75), " 123 ");
  console.printLine("");
  console.printText(std::string(75, 'x'));
  console.printNumber(1234);  // " 1234 " has room 5 only
  // Sign position and digits need five columns and would just fit; the trailing blank makes six,
  // so the whole item goes to row 3.
  EXPECT_EQ(trimmedRow(2), std::string(75, 'x'));
  EXPECT_EQ(trimmedRow(3), " 1234");
}

TEST_F(ConsoleScreenTest, EmptyLineEndsTheLineOnlyOnce) {
  startRun();
  console.printLine("");
  console.printLine("");
  console.printText("abc");
  console.printLine("");
  EXPECT_EQ(trimmedRow(1), "");
  EXPECT_EQ(trimmedRow(2), "");
  EXPECT_EQ(trimmedRow(3), "abc");
  EXPECT_EQ(outputPoint(), std::make_pair(4, 1));
}

TEST_F(ConsoleScreenTest, HardwareCursorMovesOnlyAtEndsOfLine) {
  startRun();
  console.printText("abc");
  // Plain characters advance only the output point. The hardware cursor catches up when the line
  // ends, or after a control byte of the table below.
  EXPECT_EQ(hardwareCursor(), std::make_pair(1, 1));
  EXPECT_EQ(outputPoint(), std::make_pair(1, 4));
  console.printLine("d");
  EXPECT_EQ(hardwareCursor(), std::make_pair(2, 1));
}

TEST_F(ConsoleScreenTest, EveryPrintOperationEndsWithTheDisplayCurrent) {
  startRun();
  // Counting from here leaves out what startRun presented. Five operations must add exactly five,
  // so presenting once per byte would fail too.
  const int before = video.presentCount();
  console.printText("a");
  console.printLine("b");
  console.printNumber(1);
  console.printNumberLine(2);
  console.clearScreen();
  EXPECT_EQ(video.presentCount(), before + 5);
}

// Output stands on row 24 after numberRows, and only rows 1 to 24 scroll. The one end of line
// lifts "24" to row 23 with its old 0x07, brings in a blank row in 0x9E and leaves row 25 as it
// was.
TEST_F(ConsoleScreenTest, EndOfLineOnTheBottomRowScrollsInTheCurrentColours) {
  startRun();
  markLastRow();
  numberRows();
  console.setColor(30, 1);
  console.printLine("");
  EXPECT_EQ(trimmedRow(1), "2");
  EXPECT_EQ(trimmedRow(23), "24");
  EXPECT_EQ(row(24), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(at(24, c).attribute, 0x9E) << c;
  EXPECT_EQ(at(23, 1).attribute, 0x07);
  EXPECT_EQ(trimmedRow(25), "last row");
  EXPECT_EQ(at(25, 1).attribute, 0x4F);
  EXPECT_EQ(outputPoint(), std::make_pair(24, 1));
}

TEST_F(ConsoleScreenTest, WrapOnTheBottomRowScrollsAndGoesOn) {
  startRun();
  markLastRow();
  numberRows();
  // Too long for the rest of row 24: it starts on a new line, and its last
  // character wraps onto one more.
  console.printText(std::string(78, 'w') + "xyz");
  // The text scrolls twice: ahead of the item, which lifts "24" to row 23, and for the 81st
  // character, which lifts it to row 22 and leaves z on row 24.
  EXPECT_EQ(trimmedRow(22), "24");
  EXPECT_EQ(trimmedRow(23), std::string(78, 'w') + "xy");
  EXPECT_EQ(trimmedRow(24), "z");
  EXPECT_EQ(trimmedRow(25), "last row");
}

struct ControlCase {
  std::string name;
  int row;
  int column;
  std::string text;
  int expectedRow;
  // A value of 81 means that the row is full and the step to the next row is still pending.
  int expectedColumn;
  friend void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleControlByteTest : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ConsoleControlByteTest, MovesThePrintPosition) {
  const ControlCase& c = GetParam();
  startRun();
  for (int r = 1; r < c.row; ++r) console.printLine("");
  if (c.column > 1) console.printText(std::string(static_cast<std::size_t>(c.column - 1), '.'));
  console.printText(c.text);
  EXPECT_EQ(outputPoint(), std::make_pair(c.expectedRow, c.expectedColumn));
  EXPECT_EQ(hardwareCursor(), outputPoint());
  console.printText("@");
  // From column 81 the mark lands in column 1 of the row below: the tab out of row 5, column 80
  // puts it on row 6.
  const int markColumn = c.expectedColumn > 80 ? 1 : c.expectedColumn;
  const int markRow = c.expectedColumn > 80 ? c.expectedRow + 1 : c.expectedRow;
  EXPECT_EQ(at(markRow, markColumn).character, '@');
}

// Tab targets follow (column - 1) / 8 * 8 + 9 in whole numbers: columns 9 and 10 both give 17, and
// column 80 gives 81. Left and right pass from row to row but stop at the top left and at row 24,
// column 80; up and down keep the column and stop at rows 1 and 24.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ConsoleControlByteTest,
    ::testing::Values(ControlCase{"TabToTheNextTabColumn", 5, 10, "\t", 5, 17},
                      ControlCase{"TabOnATabColumnWritesAtLeastOneBlank", 5, 9, "\t", 5, 17},
                      ControlCase{"TabInTheLastColumnFillsTheLine", 5, 80, "\t", 5, 81},
                      ControlCase{"LineFeedEndsTheLine", 5, 10, "\n", 6, 1},
                      ControlCase{"CarriageReturnEndsTheLine", 5, 10, "\r", 6, 1},
                      ControlCase{"VerticalTabGoesHome", 5, 10, "\v", 1, 1},
                      ControlCase{"RightOneColumn", 5, 10, "\x1c", 5, 11},
                      ControlCase{"RightFromTheLastColumnToTheNextRow", 5, 80, "\x1c", 6, 1},
                      ControlCase{"RightStaysInTheLastColumnOfTheBottomRow", 24, 80, "\x1c", 24, 80},
                      ControlCase{"LeftOneColumn", 5, 10, "\x1d", 5, 9},
                      ControlCase{"LeftFromColumnOneToTheRowAbove", 5, 1, "\x1d", 4, 80},
                      ControlCase{"LeftStaysAtTheTopLeft", 1, 1, "\x1d", 1, 1},
                      ControlCase{"UpOneRow", 5, 10, "\x1e", 4, 10},
                      ControlCase{"UpStaysOnTheTopRow", 1, 10, "\x1e", 1, 10},
                      ControlCase{"DownOneRow", 5, 10, "\x1f", 6, 10},
                      ControlCase{"DownStaysOnTheBottomRow", 24, 10, "\x1f", 24, 10}),
    [](const auto& p) { return p.param.name; });

TEST_F(ConsoleScreenTest, DownOnTheBottomRowNeverScrolls) {
  startRun();
  numberRows();
  console.printText("\x1f");
  EXPECT_EQ(trimmedRow(1), "1");
}

TEST_F(ConsoleScreenTest, TabFillsWithBlanksInTheTextColours) {
  startRun();
  console.setColor(14, 1);
  console.printText("ab\tc");
  // The tab from column 3 writes six blanks and c lands in column 9. If it only skipped ahead,
  // column 5 would still hold 0x07 from the clearing instead of 0x1E.
  EXPECT_EQ(row(1).substr(0, 10), "ab      c ");
  EXPECT_EQ(at(1, 5).attribute, 0x1E);
}

TEST_F(ConsoleScreenTest, BellSoundsAndShowsNothing) {
  startRun();
  console.printText("a\ab");
  EXPECT_EQ(dos.bells, 1);
  EXPECT_EQ(trimmedRow(1), "ab");
}

TEST_F(ConsoleScreenTest, FormFeedBlanksTheViewportButNotTheLastRow) {
  startRun();
  markLastRow();
  console.printLine("one");
  console.setColor(7, 1);
  console.printText("two\fx");
  EXPECT_EQ(trimmedRow(1), "x");
  EXPECT_EQ(trimmedRow(2), "");
  // The blanks take the colours current at the form feed, 7 on 1. It stops at row 24, while
  // clearScreen colours row 25 too.
  EXPECT_EQ(at(24, 80).attribute, 0x17);
  EXPECT_EQ(trimmedRow(25), "last row");
}

TEST_F(ConsoleScreenTest, ControlBytesWithoutAFunctionShowTheirSymbols) {
  startRun();
  std::string symbols;
  for (int byte = 0x00; byte < 0x20; ++byte) {
    // Leaves out ten of the 32 bytes: the bell, 0x09 to 0x0D and the four cursor moves from 0x1C
    // on. The other 22 and the two added below make the 24 asserted later, which guards this
    // filter.
    if (byte == 0x07 || (byte >= 0x09 && byte <= 0x0D) || byte >= 0x1C) continue;
    symbols.push_back(static_cast<char>(byte));
  }
  symbols += "\x7F\xFF";
  console.printText(symbols);
  ASSERT_EQ(symbols.size(), 24u);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(at(1, static_cast<int>(i) + 1).character, static_cast<std::uint8_t>(symbols[i])) << i;
    EXPECT_EQ(at(1, static_cast<int>(i) + 1).attribute, 0x07);
  }
  EXPECT_EQ(outputPoint(), std::make_pair(1, 25));
}

TEST_F(ConsoleScreenTest, SymbolsInALongItemWrapLikeCharacters) {
  startRun();
  // The item has 81 bytes: 0x1B takes column 80 and 0x08 wraps to row 2, so neither acts as an
  // escape or a backspace.
  console.printText(std::string(79, '-') + "\x1b\x08");
  EXPECT_EQ(at(1, 80).character, 0x1B);
  EXPECT_EQ(at(2, 1).character, 0x08);
}

}  // namespace
}  // namespace kavelo::testing
