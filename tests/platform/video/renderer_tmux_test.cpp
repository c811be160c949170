// SPDX-License-Identifier: MIT
// The renderer's bytes shown by a real terminal: tmux reads them, and what
// its pane then holds must be the memory image, glyphs and colours alike.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "platform/video/cp437.h"
#include "platform/video/terminal_renderer.h"
#include "platform/video/video_memory.h"
#include "support/fake_terminal.h"
#include "support/fakes.h"
#include "support/shell_command.h"
#include "support/temporary_machine.h"
#include "support/tmux_pane.h"

namespace kavelo::testing {
namespace {

constexpr std::array<int, 16> ansiIndexOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

TEST(RendererTmuxTest, RealTerminalShowsTheScreenCellForCell) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  VideoMemory video;
  FakeTerminal screen(25, 80);
  TerminalRenderer renderer(video, screen, {ColorDepth::Ansi16, GlyphSet::Utf8});
  video.attachDisplay(&renderer);
  RecordingDosConsole dos;
  Console console(video, dos);
  console.openConsole();
  console.clearScreen();
  console.setColor(14, 0);
  console.printLine("KAVELO 2.5 \x82\x01\xdb");
  for (int line = 0; line < 40; ++line) {
    console.setColor(line % 16, line % 8);
    console.printLine("regel " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 5) * 25, '-'));
  }
  console.setColor(30, 1);
  console.printText("Achtergrond wordt: ");
  console.printLine("zonsondergang.jpg");
  console.setColor(7, 0);
  console.printLine("einde \x82\x01\xdb\x1b");
  console.closeConsole();

  TemporaryFolder folder;
  const std::filesystem::path input = folder.path() / "screen.bytes";
  std::ofstream(input, std::ios::binary) << screen.sent;
  const TmuxPane pane("cat " + shellQuoted(input.string()));
  // The rows with their colours once the text expected shows and the pane
  // has stopped changing.
  std::string captured;
  for (const std::string& row : pane.rowsWhenShowing("einde", std::chrono::seconds(10), TmuxPane::Colours::Kept))
    captured += row + "\n";
  ASSERT_NE(captured.find("einde"), std::string::npos) << captured;

  // The capture is a row per line in tmux's own control sequences.
  FakeTerminal shown(25, 80);
  std::istringstream rows(captured);
  std::string line;
  for (int row = 0; row < 25 && std::getline(rows, line); ++row) {
    shown.send("\x1b[" + std::to_string(row + 1) + ";1H" + line);
  }
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const ScreenCell cell = video.cell(row, column);
      const FakeCell& paneCell = shown.at(row, column);
      const char32_t glyph = cell.character == 0 ? U' ' : cp437Glyph(cell.character);
      ASSERT_EQ(paneCell.glyph, glyph) << row << "," << column;
      ASSERT_EQ(paneCell.foreground, FakeColor::index(ansiIndexOfPcColor[cell.attribute & 0x0F])) << row << "," << column;
      ASSERT_EQ(paneCell.background, FakeColor::index(ansiIndexOfPcColor[(cell.attribute >> 4) & 0x07]))
          << row << "," << column;
      ASSERT_EQ(paneCell.blink, (cell.attribute & 0x80) != 0) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace kavelo::testing
