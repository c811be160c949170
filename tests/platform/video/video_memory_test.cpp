// SPDX-License-Identifier: MIT
// The video memory stand-in: pages of cells, the BIOS services over them,
// the cursor words and the hardware cursor.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/video/video_memory.h"

namespace kavelo {
namespace {

// Checks a model of PC text-mode video memory through its public calls: raw bytes written to it
// must read back as cells, and its BIOS-like calls must change cells, cursors and scroll records
// as expected. Table-driven suites build a VideoMemory from each row's setup, or ask which setup a
// terminal size gives. The other tests share a fixture whose default-built memory they treat as 80
// by 25 with page 0 shown. Several tests depend on call order, since taking the scroll records
// empties them and selecting a page changes which cells and cursor are seen.
struct PageCase {
  std::string name;
  VideoSetup setup;
  std::uint16_t pageBytes;
  int columns;
  int rows;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name in
  // messages instead of a dump of its bytes.
  friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }
};

class VideoMemoryPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(VideoMemoryPageTest, CellsLieInPagesOfTheModeSize) {
  const PageCase& c = GetParam();
  VideoMemory video(c.setup);
  EXPECT_EQ(video.pageBytes(), c.pageBytes);
  EXPECT_EQ(video.columns(), c.columns);
  EXPECT_EQ(video.rows(), c.rows);
  EXPECT_EQ(video.videoMode().columns, c.columns);
  // Row 2, column 3 of page 1.
  const std::size_t at = c.pageBytes + (2u * static_cast<std::size_t>(c.columns) + 3u) * 2u;
  // A cell is two bytes, character first and attribute second. For 80 columns and a page of 0x1000
  // bytes the offset is 4096 + (2 * 80 + 3) * 2 = 4422.
  video.textMemory()[at] = 'Q';
  video.textMemory()[at + 1] = 0x1E;
  EXPECT_EQ(video.cellOnPage(1, 2, 3), (ScreenCell{'Q', 0x1E}));
  // Page 0 is still the one shown, so the same row and column reads as a blank there until
  // selectPage(1) below.
  EXPECT_EQ(video.cell(2, 3), (ScreenCell{' ', 0x07}));
  video.selectPage(1);
  EXPECT_EQ(video.cell(2, 3), (ScreenCell{'Q', 0x1E}));
}

VideoSetup setupOf(std::uint8_t mode, std::uint8_t rows, AdapterClass adapter = AdapterClass::Vga) {
  VideoSetup setup;
  setup.mode = mode;
  setup.rows = rows;
  setup.adapter = adapter;
  return setup;
}

// Each page size is the bytes of its cells rounded up to a multiple of 256: 80 * 43 * 2 = 6880
// becomes 6912, which is 0x1B00, and 80 * 50 * 2 = 8000 becomes 0x2000.
INSTANTIATE_TEST_SUITE_P(Modes, VideoMemoryPageTest,
                         ::testing::Values(PageCase{"Colour80x25", setupOf(3, 25), 0x1000, 80, 25},
                                           PageCase{"Colour40x25", setupOf(1, 25), 0x0800, 40, 25},
                                           PageCase{"Vga80x50", setupOf(3, 50), 0x2000, 80, 50},
                                           PageCase{"Ega80x43", setupOf(3, 43, AdapterClass::Ega), 0x1B00, 80, 43},
                                           PageCase{"Monochrome", setupOf(7, 25, AdapterClass::Mda), 0x1000, 80, 25}),
                         [](const auto& p) { return p.param.name; });

class VideoMemoryTest : public ::testing::Test {
 protected:
  // Gives each row its own letter and its own number as attribute, from 'A' and 0 to 'Y' and 24,
  // so that a cell found elsewhere after a scroll tells which row it came from.
  void fillRows() {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const std::size_t at = (static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)) * 2;
        video.textMemory()[at] = static_cast<std::uint8_t>('A' + row);
        video.textMemory()[at + 1] = static_cast<std::uint8_t>(row);
      }
    }
  }
  // GoogleTest builds a new fixture for each test, so cells, cursors and scroll records never
  // carry over from one test to the next.
  VideoMemory video;
};

TEST_F(VideoMemoryTest, ScrollMovesTheWindowUpAndFillsTheBottom) {
  fillRows();
  // The window is top, left, bottom, right, with both ends included. Moved up by two, row 1 takes
  // row 3 ('D'), row 21 takes row 23 ('X', attribute 23), and rows 22 and 23 are blanked with
  // 0x9E. Rows 0 and 24 lie outside and keep their letters.
  video.scrollUp(2, {1, 0, 23, 79}, 0x9E);
  EXPECT_EQ(video.rowText(0), std::string(80, 'A'));
  EXPECT_EQ(video.rowText(1), std::string(80, 'D'));
  EXPECT_EQ(video.cell(21, 5), (ScreenCell{'X', 23}));
  EXPECT_EQ(video.rowText(22), std::string(80, ' '));
  EXPECT_EQ(video.cell(23, 79), (ScreenCell{' ', 0x9E}));
  EXPECT_EQ(video.rowText(24), std::string(80, 'Y'));
  const VideoMemory::Scrolls scrolls = video.takeScrolls();
  ASSERT_EQ(scrolls.records.size(), 1u);
  EXPECT_EQ(scrolls.records[0].lines, 2);
  EXPECT_EQ(scrolls.records[0].window.bottom, 23);
  EXPECT_TRUE(video.takeScrolls().records.empty());
}

TEST_F(VideoMemoryTest, ScrollOfPartOfTheWidthLeavesTheOtherColumns) {
  fillRows();
  // Only columns 10 to 19 move, so columns 9 and 20 on either side must still hold 'A' in row 0.
  video.scrollUp(1, {0, 10, 24, 19}, 0x07);
  EXPECT_EQ(video.cell(0, 9).character, 'A');
  EXPECT_EQ(video.cell(0, 10).character, 'B');
  EXPECT_EQ(video.cell(0, 20).character, 'A');
  EXPECT_EQ(video.cell(24, 15).character, ' ');
}

struct BlankCase {
  std::string name;
  std::uint8_t lines;
  friend void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class VideoMemoryBlankTest : public VideoMemoryTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(VideoMemoryBlankTest, ScrollOfNoneOrAllLinesBlanksTheWindow) {
  fillRows();
  video.scrollUp(GetParam().lines, {0, 0, 23, 79}, 0x17);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(video.rowText(row), std::string(80, ' '));
  EXPECT_EQ(video.cell(10, 10).attribute, 0x17);
  EXPECT_EQ(video.rowText(24), std::string(80, 'Y'));
  // Blanking the whole window moves no row, so it must leave no scroll record for a display to
  // replay.
  EXPECT_TRUE(video.takeScrolls().records.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, VideoMemoryBlankTest,
                         ::testing::Values(BlankCase{"None", 0}, BlankCase{"AsManyAsTheWindowHas", 24},
                                           BlankCase{"More", 200}),
                         [](const auto& p) { return p.param.name; });

TEST_F(VideoMemoryTest, ManyScrollsBeforeAPresentAreReportedLost) {
  // Far more scrolls than are kept between two takes: the records are dropped as a whole and a
  // flag is raised in their place, which the take itself resets.
  for (int i = 0; i < 100; ++i) video.scrollUp(1, {0, 0, 23, 79}, 0x07);
  const VideoMemory::Scrolls scrolls = video.takeScrolls();
  EXPECT_TRUE(scrolls.scrollsLost);
  EXPECT_TRUE(scrolls.records.empty());
  EXPECT_FALSE(video.takeScrolls().scrollsLost);
}

TEST_F(VideoMemoryTest, WriteCharactersRepeatsFromTheCursorWithoutMovingIt) {
  video.setCursorPosition(0, 24, 78);
  // Two repeats from column 78 fill exactly the last two cells of the screen.
  video.writeCharacters(0, '*', 0x4F, 2);
  EXPECT_EQ(video.cell(24, 77), (ScreenCell{' ', 0x07}));
  EXPECT_EQ(video.cell(24, 78), (ScreenCell{'*', 0x4F}));
  EXPECT_EQ(video.cell(24, 79), (ScreenCell{'*', 0x4F}));
  EXPECT_EQ(video.readCursor(0).row, 24);
  EXPECT_EQ(video.readCursor(0).column, 78);
}

TEST_F(VideoMemoryTest, CursorWordMovesWithoutTheHardwareCursor) {
  video.setCursorPosition(0, 3, 4);
  // Changes only the stored cursor word; the hardware cursor stays where setCursorPosition put it.
  video.setCursorWord(0, 5, 6);
  EXPECT_EQ(video.cursorWord().row, 5);
  EXPECT_EQ(video.hardwareCursor().row, 3);
  EXPECT_EQ(video.hardwareCursor().column, 4);
}

TEST_F(VideoMemoryTest, HardwareCursorFollowsOnlyThePageShown) {
  // Page 2 is not shown, so its position is stored while the hardware cursor stays at row 0, until
  // selectPage(2) brings it to the stored place.
  video.setCursorPosition(2, 7, 8);
  EXPECT_EQ(video.hardwareCursor().row, 0);
  EXPECT_EQ(video.readCursor(2).row, 7);
  video.selectPage(2);
  EXPECT_EQ(video.hardwareCursor().row, 7);
  EXPECT_EQ(video.hardwareCursor().column, 8);
}

struct AdapterRowsCase {
  std::string name;
  AdapterClass adapter;
  std::uint8_t requestedRows;
  int rows;
  std::uint8_t fontAnswer;  // DL after Get Font Information with 24 preset
  friend void PrintTo(const AdapterRowsCase& c, std::ostream* os) { *os << c.name; }
};

class VideoMemoryAdapterTest : public ::testing::TestWithParam<AdapterRowsCase> {};

TEST_P(VideoMemoryAdapterTest, ModeGetsTheRowsTheAdapterCanShow) {
  const AdapterRowsCase& c = GetParam();
  VideoSetup setup;
  setup.adapter = c.adapter;
  VideoMemory video(setup);
  // A mark that the mode set has to clear.
  video.textMemory()[0] = 'x';
  video.setVideoMode(3, c.requestedRows);
  EXPECT_EQ(video.rows(), c.rows);
  EXPECT_EQ(video.fontRowsLessOne(24), c.fontAnswer);
  EXPECT_EQ(video.cell(0, 0).character, ' ');
}

// A row count the adapter lacks falls back to 25, not to the nearest it has: 50 on the EGA gives
// 25 rather than 43.
INSTANTIATE_TEST_SUITE_P(Adapters, VideoMemoryAdapterTest,
                         ::testing::Values(AdapterRowsCase{"Vga50", AdapterClass::Vga, 50, 50, 49},
                                           AdapterRowsCase{"Vga43", AdapterClass::Vga, 43, 43, 42},
                                           AdapterRowsCase{"Ega43", AdapterClass::Ega, 43, 43, 42},
                                           AdapterRowsCase{"EgaHasNo50", AdapterClass::Ega, 50, 25, 24},
                                           // CGA does not answer: the preset stays.
                                           AdapterRowsCase{"CgaHasOnly25", AdapterClass::Cga, 43, 25, 24}),
                         [](const auto& p) { return p.param.name; });

struct TerminalCase {
  int terminalRows;
  int terminalColumns;
  std::uint8_t mode;
  std::uint8_t rows;
  friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.terminalRows << "x" << c.terminalColumns; }
};

class VideoMemoryTerminalSizeTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(VideoMemoryTerminalSizeTest, TerminalSizePicksTheDisplay) {
  const TerminalCase& c = GetParam();
  const VideoSetup setup = VideoMemory::setupForTerminal(c.terminalRows, c.terminalColumns);
  EXPECT_EQ(setup.mode, c.mode);
  EXPECT_EQ(setup.rows, c.rows);
  EXPECT_EQ(setup.adapter, AdapterClass::Vga);
}

// Of these sizes, only exactly 43 or 50 rows give a taller mode; 24 and 51 both give 25. Forty
// columns pick mode 1, and 41 already picks mode 3.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoMemoryTerminalSizeTest,
                         ::testing::Values(TerminalCase{24, 80, 3, 25}, TerminalCase{25, 80, 3, 25},
                                           TerminalCase{43, 80, 3, 43}, TerminalCase{50, 132, 3, 50},
                                           TerminalCase{51, 200, 3, 25}, TerminalCase{25, 40, 1, 25},
                                           TerminalCase{50, 40, 1, 50}, TerminalCase{25, 41, 3, 25}),
                         [](const auto& p) {
                           // Parameter names must be unique within a suite, so no two cases may
                           // share both rows and columns.
                           return std::to_string(p.param.terminalRows) + "x" + std::to_string(p.param.terminalColumns);
                         });

// The high byte is the start line and the low byte the end line. 0x2707 and 0x2000 have bit 5
// (0x20) set in the start byte, 0x0706 starts at 7 below its end at 6, and 0x0707 is a visible
// cursor of one line.
TEST(VideoCursorShapeTest, StartLineBit5OrAStartBelowTheEndHidesTheCursor) {
  EXPECT_TRUE(cursorShapeVisible(0x0607));
  EXPECT_TRUE(cursorShapeVisible(0x0707));
  EXPECT_TRUE(cursorShapeVisible(0x0C0C));
  EXPECT_FALSE(cursorShapeVisible(0x2707));
  EXPECT_FALSE(cursorShapeVisible(0x2000));
  EXPECT_FALSE(cursorShapeVisible(0x0706));
}

class CountingDisplay final : public DisplaySink {
 public:
  void present() override { ++presents; }
  int presents = 0;
};

TEST_F(VideoMemoryTest, PresentReachesTheAttachedDisplay) {
  // Presenting with no display attached must work and still count, hence two presents in all but
  // one at the display.
  video.present();
  // Destroyed when the test body ends, before the fixture's video, so nothing may present after
  // that.
  CountingDisplay display;
  video.attachDisplay(&display);
  video.present();
  EXPECT_EQ(display.presents, 1);
  EXPECT_EQ(video.presentCount(), 2);
}

}  // namespace
}  // namespace kavelo
