// SPDX-License-Identifier: MIT
// The terminal renderer against a terminal that keeps its cells: what it
// shows must be the memory image, reached by sending only what changed.

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "console/console.h"
#include "platform/video/cp437.h"
#include "platform/video/terminal_renderer.h"
#include "platform/video/video_memory.h"
#include "support/fake_terminal.h"
#include "support/fakes.h"

namespace kavelo::testing {
namespace {

// Where the sixteen PC colours land among the terminal's sixteen.
constexpr std::array<int, 16> ansiIndexOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Joins a video memory, a fake terminal and the renderer between them. A test changes the memory,
// calls present, and then looks at the terminal's cells or at the bytes sent. Fixtures derived
// from this one only choose another terminal size or style.
class RendererTest : public ::testing::Test {
 protected:
  explicit RendererTest(int terminalRows = 25, int terminalColumns = 80, RenderStyle style = {})
      : terminal(terminalRows, terminalColumns), renderer(video, terminal, style) {
    video.attachDisplay(&renderer);
  }
  // Runs after each test of the derived fixtures too. The message is evaluated only when the check
  // fails, so front() is not called on an empty list.
  void TearDown() override { EXPECT_TRUE(terminal.unknown.empty()) << terminal.unknown.front(); }

  // Writes straight into text memory, two bytes a cell: the character, then its attribute. With 80
  // columns, row 5 column 10 starts at (5 * 80 + 10) * 2 = 820, its attribute at 821. Nothing is
  // clipped, so text longer than the row runs on into the next. The terminal shows it only after
  // present.
  void put(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t at =
          (static_cast<std::size_t>(row) * static_cast<std::size_t>(video.columns()) + static_cast<std::size_t>(column) + i) * 2;
      video.textMemory()[at] = static_cast<std::uint8_t>(text[i]);
      video.textMemory()[at + 1] = attribute;
    }
  }
  // Every cell the terminal shows is the cell of the screen row it stands for.
  void expectTerminalShowsScreen() {
    // A terminal smaller than the screen shows a part of it: terminal row r stands for screen row
    // first + r, and only rows and columns that both have are compared.
    const int first = renderer.firstShownRow();
    const int rows = std::min(video.rows(), terminal.size().rows);
    const int columns = std::min(video.columns(), terminal.size().columns);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const ScreenCell cell = video.cell(first + r, c);
        const FakeCell& shown = terminal.at(r, c);
        // Expects code page 437 glyphs and the sixteen indexed colours, so it suits neither the
        // ASCII nor the true colour fixture. A failed ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_EQ(shown.glyph, cp437Glyph(cell.character) == 0 ? U' ' : cp437Glyph(cell.character)) << r << "," << c;
        ASSERT_EQ(shown.foreground, FakeColor::index(ansiIndexOfPcColor[cell.attribute & 0x0F])) << r << "," << c;
        // Bits 4 to 6 are the background and bit 7 is blink. For 0x9E, background 1 becomes
        // terminal colour 4, foreground 14 becomes 11, and the cell blinks.
        ASSERT_EQ(shown.background, FakeColor::index(ansiIndexOfPcColor[(cell.attribute >> 4) & 0x07])) << r << "," << c;
        ASSERT_EQ(shown.blink, (cell.attribute & 0x80) != 0) << r << "," << c;
      }
    }
  }

  // The order matters: members are constructed as declared, and the renderer is built from the
  // video memory and the terminal.
  VideoMemory video;
  FakeTerminal terminal;
  TerminalRenderer renderer;
};

TEST_F(RendererTest, FirstPresentMovesTheShellIntoHistoryAndDrawsTheScreen) {
  terminal.write(3, "user@host:~$ kavelo");
  put(0, 0, "hello");
  video.present();
  EXPECT_EQ(terminal.linesIntoHistory, 25);
  expectTerminalShowsScreen();
  EXPECT_EQ(terminal.rowText(0).substr(0, 6), "hello ");
  // The shell's line stood on this row, which is blank in video memory, so it must be gone from
  // view.
  EXPECT_EQ(terminal.rowText(3), std::string(80, ' '));
}

struct ColorCase {
  std::uint8_t attribute;
  int foreground;  // terminal colour index
  int background;
  bool blink;
  friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << "attribute " << static_cast<int>(c.attribute); }
};

class RendererColorTest : public RendererTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(RendererColorTest, PcColoursShowAsTheTerminalColoursInPcOrder) {
  const ColorCase& c = GetParam();
  put(5, 10, "K", c.attribute);
  video.present();
  const FakeCell& shown = terminal.at(5, 10);
  EXPECT_EQ(shown.foreground, FakeColor::index(c.foreground));
  EXPECT_EQ(shown.background, FakeColor::index(c.background));
  EXPECT_EQ(shown.blink, c.blink);
}

// The attribute appears in decimal in the test's name, 0x4F as Attribute79. Names must be unique
// within the suite, so an attribute can be listed only once.
INSTANTIATE_TEST_SUITE_P(Attributes, RendererColorTest,
                         ::testing::Values(ColorCase{0x07, 7, 0, false},   // light grey on black
                                           ColorCase{0x01, 4, 0, false},   // blue
                                           ColorCase{0x06, 3, 0, false},   // brown: dark yellow
                                           ColorCase{0x0C, 9, 0, false},   // light red
                                           ColorCase{0x0E, 11, 0, false},  // yellow
                                           ColorCase{0x0F, 15, 0, false},  // bright white
                                           ColorCase{0x4F, 15, 1, false},  // on red
                                           ColorCase{0x70, 0, 7, false},   // reverse video
                                           ColorCase{0x9E, 11, 4, true}),  // blinking yellow on blue
                         [](const auto& p) { return "Attribute" + std::to_string(p.param.attribute); });

class TrueColorRendererTest : public RendererTest {
 protected:
  TrueColorRendererTest() : RendererTest(25, 80, {ColorDepth::TrueColor, GlyphSet::Utf8}) {}
};

// The values are the palette's own, with no reordering: 0x1E is colour 14 on colour 1, so FFFF55
// on 0000AA.
TEST_F(TrueColorRendererTest, TrueColourTerminalGetsThePcPaletteValues) {
  put(0, 0, "a", 0x06);
  put(0, 1, "b", 0x1E);
  put(0, 2, "c", 0x78);
  video.present();
  EXPECT_EQ(terminal.at(0, 0).foreground, FakeColor::rgb(0xAA5500));
  EXPECT_EQ(terminal.at(0, 0).background, FakeColor::rgb(0x000000));
  EXPECT_EQ(terminal.at(0, 1).foreground, FakeColor::rgb(0xFFFF55));
  EXPECT_EQ(terminal.at(0, 1).background, FakeColor::rgb(0x0000AA));
  EXPECT_EQ(terminal.at(0, 2).foreground, FakeColor::rgb(0x555555));
  EXPECT_EQ(terminal.at(0, 2).background, FakeColor::rgb(0xAAAAAA));
}

TEST_F(RendererTest, CharactersShowAsTheirCodePage437Glyphs) {
  // The length is given because the bytes include a zero, where a plain literal would end. Bytes
  // such as 0x08 and 0x1B must arrive as glyphs, not act as backspace and escape.
  put(0, 0, std::string("\x01\x08\x1b\x7f\x82\xdb\xe1\x00\xff", 9));
  video.present();
  EXPECT_EQ(terminal.rowGlyphs(0).substr(0, 9), U"\u263A\u25D8\u2190\u2302\u00E9\u2588\u00DF \u00A0");
}

class AsciiRendererTest : public RendererTest {
 protected:
  AsciiRendererTest() : RendererTest(25, 80, {ColorDepth::Ansi16, GlyphSet::Ascii}) {}
};

TEST_F(AsciiRendererTest, TerminalWithoutUtf8GetsAsciiAndQuestionMarks) {
  // Characters 0x00 and 0xFF come out as blanks, while 0x01, 0x82 and 0x7F have no ASCII form and
  // become question marks.
  put(0, 0, std::string("a\x01\x82~\x00\x7F\xFF}", 8));
  video.present();
  EXPECT_EQ(terminal.rowText(0).substr(0, 8), "a??~ ? }");
}

TEST_F(RendererTest, PresentWithNothingChangedSendsNothing) {
  video.present();
  // Counts sends, not bytes, after a first present has brought the terminal up to date.
  const int sends = terminal.sends;
  video.present();
  EXPECT_EQ(terminal.sends, sends);
}

TEST_F(RendererTest, ChangedTextCostsAboutItsOwnBytes) {
  video.present();
  terminal.takeSent();
  const std::string line = "Het proces heeft  .4 seconden geduurd";
  put(12, 0, line, 0x0A);
  video.present();
  // The line has 37 characters, so under 77 bytes may go out: 40 are left for moving the cursor
  // and setting the colour.
  EXPECT_LT(terminal.sent.size(), line.size() + 40);
  expectTerminalShowsScreen();
}

TEST_F(RendererTest, ScrollOfTheViewportIsLeftToTheTerminal) {
  for (int r = 0; r < 25; ++r) put(r, 0, "row " + std::to_string(r) + std::string(70, '.'));
  video.present();
  terminal.takeSent();
  // Scrolls rows 0 to 23 and leaves row 24 alone. The terminal counts from 1, so the region looked
  // for below is 1;24. Drawing those rows again would take at least 24 * 75 = 1800 bytes, far
  // above the limit of 200.
  video.scrollUp(1, {0, 0, 23, 79}, 0x1E);
  put(23, 0, "new bottom row", 0x1E);
  video.present();
  EXPECT_NE(terminal.sent.find("\x1b[1;24r"), std::string::npos);
  // The new row and the scroll, not 24 rows drawn again.
  EXPECT_LT(terminal.sent.size(), 200u);
  expectTerminalShowsScreen();
  EXPECT_EQ(terminal.rowText(24).substr(0, 6), "row 24");
}

// Nothing here calls present: each printLine must itself bring the terminal up to date. Sixty
// lines overfill the 25 rows, and the longest carry 120 asterisks and so wrap at column 80.
TEST_F(RendererTest, ConsoleOutputWithScrollsKeepsTheTerminalEqualToTheScreen) {
  RecordingDosConsole dos;
  Console console(video, dos);
  console.openConsole();
  console.clearScreen();
  for (int line = 0; line < 60; ++line) {
    console.setColor(line % 32, line % 8);
    terminal.takeSent();
    console.printLine("line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 7) * 20, '*'));
    expectTerminalShowsScreen();
    // A line, the rows it wrapped into, and what scrolled in.
    EXPECT_LT(terminal.sent.size(), 700u) << line;
  }
  console.setColor(7, 0);
  console.closeConsole();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorRow(), 23);
  EXPECT_EQ(terminal.cursorColumn(), 0);
}

TEST_F(RendererTest, CursorShowsWhereTheHardwareCursorIsWhenItsShapeShows) {
  video.setCursorShape(hiddenCursorShape);
  video.present();
  EXPECT_FALSE(terminal.cursorVisible);
  video.setCursorShape(0x0707);
  video.setCursorPosition(0, 5, 10);
  video.present();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorRow(), 5);
  EXPECT_EQ(terminal.cursorColumn(), 10);
  // Drawing elsewhere puts the cursor back.
  put(20, 0, "elsewhere");
  video.present();
  EXPECT_EQ(terminal.cursorRow(), 5);
  EXPECT_EQ(terminal.cursorColumn(), 10);
}

TEST_F(RendererTest, OutputPointIsWhereTheCursorWordPoints) {
  video.setCursorWord(0, 7, 12);
  video.present();
  // The output point counts from 1, the cursor word from 0: row 7, column 12 becomes 8, 13.
  EXPECT_EQ(terminal.outputRow, 8);
  EXPECT_EQ(terminal.outputColumn, 13);
}

TEST_F(RendererTest, ResizedTerminalIsDrawnAgain) {
  put(2, 0, "before the resize");
  video.present();
  terminal.resize(30, 100);
  terminal.write(2, "garbled by the terminal's reflow");
  video.present();
  expectTerminalShowsScreen();
}

TEST_F(RendererTest, TerminalThatLostWhatItShowedIsDrawnWhole) {
  put(2, 0, "before the stop");
  video.present();
  terminal.write(2, "[1]+  Stopped   kavelo");
  terminal.write(3, "$ fg");
  // The size and the memory are both unchanged, so comparing with what was last sent would find
  // nothing to draw. This flag alone tells the renderer that rows 2 and 3 no longer hold what it
  // drew.
  terminal.contentsLost = true;
  video.present();
  expectTerminalShowsScreen();
}

TEST_F(RendererTest, NewModeIsDrawnWhole) {
  video.present();
  // The rows are now 40 columns wide; put and the comparison ask video for its width, so both
  // follow the change.
  video.setVideoMode(1, 25);
  put(0, 0, "forty columns");
  video.present();
  expectTerminalShowsScreen();
  EXPECT_EQ(terminal.rowText(0).substr(0, 14), "forty columns ");
}

class SmallTerminalRendererTest : public RendererTest {
 protected:
  SmallTerminalRendererTest() : RendererTest(24, 80) {}
};

TEST_F(SmallTerminalRendererTest, ShowsTheTopRowsWhileOutputStaysAboveTheLastRow) {
  for (int r = 0; r < 25; ++r) put(r, 0, "row " + std::to_string(r));
  // Row 23 is the last that fits in 24 terminal rows when row 0 is on top, so nothing has to move
  // yet.
  video.setCursorWord(0, 23, 0);
  video.present();
  EXPECT_EQ(renderer.firstShownRow(), 0);
  EXPECT_EQ(terminal.rowText(0).substr(0, 6), "row 0 ");
  EXPECT_EQ(terminal.rowText(23).substr(0, 6), "row 23");
  expectTerminalShowsScreen();
}

TEST_F(SmallTerminalRendererTest, OutputOnTheLastRowMovesTheRowsShownDown) {
  for (int r = 0; r < 25; ++r) put(r, 0, "row " + std::to_string(r));
  video.present();
  video.setCursorWord(0, 24, 3);
  video.present();
  EXPECT_EQ(renderer.firstShownRow(), 1);
  EXPECT_EQ(terminal.rowText(23).substr(0, 6), "row 24");
  // Given in the terminal's rows, not the screen's: screen row 24 is shown at terminal row 23,
  // which is 24 counted from 1.
  EXPECT_EQ(terminal.outputRow, 24);
  expectTerminalShowsScreen();
  // Output back at row 5 fits with row 0 on top, so the shift is undone.
  video.setCursorWord(0, 5, 0);
  video.present();
  EXPECT_EQ(renderer.firstShownRow(), 0);
  expectTerminalShowsScreen();
}

class NarrowTerminalRendererTest : public RendererTest {
 protected:
  NarrowTerminalRendererTest() : RendererTest(25, 60) {}
};

TEST_F(NarrowTerminalRendererTest, ShowsTheColumnsThatFitAndWrapsNothing) {
  put(0, 0, std::string(80, 'a'));
  put(1, 0, "second");
  video.present();
  EXPECT_EQ(terminal.rowText(0), std::string(60, 'a'));
  // Had the 20 characters that do not fit wrapped, they would stand here in place of the second
  // row's text.
  EXPECT_EQ(terminal.rowText(1).substr(0, 7), "second ");
  expectTerminalShowsScreen();
}

}  // namespace
}  // namespace kavelo::testing
