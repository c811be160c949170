// The renderer's bytes shown by a real terminal: tmux reads them, and what
// its pane then holds must be the memory image, glyphs and colours alike.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/console_fixture.h"
#include "platform/cp437.h"
#include "platform/fake_terminal.h"
#include "platform/terminal_renderer.h"
#include "platform/temporary_machine.h"
#include "platform/video_bios.h"

namespace kavelo::testing {
namespace {

// Swaps bit 0 and bit 2 of the colour: blue is the low bit on the PC and red is the low bit in
// ANSI, while bit 3, brightness, keeps its place. So PC 1 (blue) becomes 4 and PC 14 (yellow)
// becomes 11.
constexpr std::array<int, 16> ansiIndexOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

class RecordingScreen final : public TerminalScreen {
 public:
  // Must match the pane's 80 by 25 and the 25 by 80 FakeTerminal below, or the rows would wrap or
  // shift when the bytes are shown.
  TerminalSize size() const override { return {25, 80}; }
  void send(std::string_view bytes) override { bytes_.append(bytes); }
  void noteOutputPoint(int, int) override {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Returns what the command wrote to standard output, and an empty string if the pipe can't be
// opened. The exit status is dropped, so callers judge by the text; they add 2>&1 where errors
// should show up in it.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  ::pclose(pipe);
  return output;
}

// Owns a private tmux server for as long as the object lives. It can't be copied, since the
// destructor of one copy would kill the server the other still uses.
class TmuxPane {
 public:
  // The process id in the server name keeps test processes running side by side off each other's
  // panes.
  explicit TmuxPane(const std::filesystem::path& input)
      : server_("kavelo-renderer-" + std::to_string(::getpid())) {
    // The sleep keeps the pane open after cat ends; without it the session would close and leave
    // nothing to capture.
    run(tmux() + " new-session -d -x 80 -y 25 'cat " + input.string() + "; exec sleep 60' 2>&1");
  }
  ~TmuxPane() { run(tmux() + " kill-server 2>&1"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The pane's rows with their colours, once the text expected shows and
  // the pane has stopped changing.
  std::string captureWhenShowing(const std::string& expected) const {
    std::string previous;
    // Two equal captures in a row are needed, so one taken halfway through drawing isn't accepted.
    // After 200 tries, at least 10 seconds, the last capture is returned even without the text, so
    // the caller must check for it.
    for (int attempt = 0; attempt < 200; ++attempt) {
      // -e keeps the colour sequences and -N the trailing spaces, whose background colours are
      // compared too.
      const std::string captured = run(tmux() + " capture-pane -p -e -N -t 0 2>&1");
      if (captured.find(expected) != std::string::npos && captured == previous) return captured;
      previous = captured;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return previous;
  }

 private:
  // -u forces UTF-8, and the empty configuration keeps the user's own tmux settings out of the
  // result.
  std::string tmux() const { return "tmux -u -f /dev/null -L " + server_; }
  std::string server_;
};

TEST(RendererTmuxTest, RealTerminalShowsTheScreenCellForCell) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  VideoMemory video;
  RecordingScreen screen;
  TerminalRenderer renderer(video, screen, {ColorDepth::Ansi16, GlyphSet::Utf8});
  video.attachDisplay(&renderer);
  DosConsoleRecorder dos;
  Console console(video, dos);
  console.openConsole();
  console.clearScreen();
  console.setColor(14, 0);
  console.printLine("KAVELO 2.5 \x82\x01\xdb");
  // Forty lines overflow the 25 rows, so scrolling is covered. Lines with 75 or 100 dashes are
  // wider than 80 columns and wrap as well.
  for (int line = 0; line < 40; ++line) {
    console.setColor(line % 16, line % 8);
    console.printLine("regel " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 5) * 25, '-'));
  }
  console.setColor(30, 1);
  console.printText("Achtergrond wordt: ");
  console.printLine("zonsondergang.jpg");
  console.setColor(7, 0);
  // The last line printed, so its word in the pane shows that the text before it has been read.
  // Here \x1b is a character cell, the left arrow of code page 437, and must not reach the
  // terminal as an escape.
  console.printLine("einde \x82\x01\xdb\x1b");
  console.closeConsole();

  TemporaryFolder folder;
  const std::filesystem::path input = folder.path() / "screen.bytes";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // pane's cat opens it.
  std::ofstream(input, std::ios::binary) << screen.bytes();
  TmuxPane pane(input);
  const std::string captured = pane.captureWhenShowing("einde");
  ASSERT_NE(captured.find("einde"), std::string::npos) << captured;

  // The capture is a row per line in tmux's own control sequences.
  FakeTerminal shown(25, 80);
  std::istringstream rows(captured);
  std::string line;
  for (int row = 0; row < 25 && std::getline(rows, line); ++row) {
    // Positions are one-based: row 0 is sent after ESC[1;1H. Placing the rows this way avoids line
    // feeds, which could scroll the last one.
    shown.send("\x1b[" + std::to_string(row + 1) + ";1H" + line);
  }
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const ScreenCell cell = video.cell(row, column);
      const FakeCell& paneCell = shown.at(row, column);
      // Character 0 is an empty cell, which a terminal can only show as a space.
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
