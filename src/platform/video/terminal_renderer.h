// SPDX-License-Identifier: MIT
#pragma once
// Draws the video memory on a terminal with ECMA-48 control sequences.
//
// The screen occupies the terminal from its top row down, after the
// terminal's earlier contents have been scrolled away into its history.
// Each present sends only the cells that differ from what the terminal is
// known to show; a scroll of full-width rows is repeated with the terminal's
// own scrolling, so a printed line costs about its own bytes. A terminal
// with fewer rows than the screen shows as many rows as fit, moved down just
// far enough to hold the row where output continues; columns beyond its
// width are not shown.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/terminal_screen.h"
#include "platform/video/video_memory.h"

namespace kavelo {

enum class ColorDepth : std::uint8_t { Ansi16, TrueColor };
enum class GlyphSet : std::uint8_t { Utf8, Ascii };

struct RenderStyle {
  ColorDepth colors = ColorDepth::Ansi16;
  GlyphSet glyphs = GlyphSet::Utf8;
};

// COLORTERM "truecolor" or "24bit" gives the exact palette; a locale that
// names UTF-8 gives the code page 437 glyphs, any other plain ASCII.
RenderStyle renderStyleFor(std::string_view colorterm, std::string_view locale);
// The same from COLORTERM and the first of LC_ALL, LC_CTYPE and LANG that
// is set; no locale at all counts as UTF-8.
RenderStyle renderStyleFromEnvironment();

class TerminalRenderer final : public DisplaySink {
 public:
  TerminalRenderer(VideoMemory& video, TerminalScreen& terminal, RenderStyle style = {});

  void present() override;

  // The screen row (0-based) shown on the terminal's top row.
  int firstShownRow() const { return firstRow_; }

 private:
  struct ShownCell {
    ScreenCell cell;
    bool known = false;
  };
  // Where the terminal's cursor is and which attribute it writes in; -1
  // when not known.
  struct Pen {
    int row = -1;
    int column = -1;
    int attribute = -1;
  };
  enum class CursorLook : std::uint8_t { Unknown, Hidden, Shown };

  void takeTerminal(std::string& out, TerminalSize size);
  void repeatScroll(std::string& out, const ScrollRecord& scroll, int visibleRows);
  void drawChanges(std::string& out, int visibleRows, int visibleColumns);
  void drawRun(std::string& out, int terminalRow, int screenRow, int from, int to);
  void placeCursor(std::string& out, bool drew, int visibleRows, int visibleColumns);
  void forgetRows(int from, int to);
  void forgetAll() { forgetRows(0, screenRows_ - 1); }
  bool differs(int row, int column) const;
  ShownCell& shown(int row, int column) {
    return shown_[static_cast<std::size_t>(row * screenColumns_ + column)];
  }
  const ShownCell& shown(int row, int column) const {
    return shown_[static_cast<std::size_t>(row * screenColumns_ + column)];
  }
  void moveTo(std::string& out, int terminalRow, int terminalColumn);
  void refreshColors();

  VideoMemory& video_;
  TerminalScreen& terminal_;
  RenderStyle style_;
  std::array<std::string, 256> glyphs_;
  std::array<std::string, 256> colors_;
  PaletteRegisters colorsPalette_{};
  bool colorsReady_ = false;

  bool claimed_ = false;
  TerminalSize size_{};
  int screenRows_ = 0;
  int screenColumns_ = 0;
  int firstRow_ = 0;
  std::vector<ShownCell> shown_;
  Pen pen_;
  CursorLook look_ = CursorLook::Unknown;
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
};

}  // namespace kavelo
