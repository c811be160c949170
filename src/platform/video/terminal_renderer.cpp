// SPDX-License-Identifier: MIT
#include "platform/video/terminal_renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/video/cp437.h"
#include "platform/video/video_memory.h"

namespace kavelo {
namespace {

// Unchanged cells between two changed ones that are sent again rather than
// jumped over: a cursor move costs about as much.
constexpr int bridgedCells = 4;

// One colour as red, green and blue levels from 0 to 255, the form in which palette values are
// compared and sent to a true colour terminal.
struct Rgb {
  int red;
  int green;
  int blue;
};

// An EGA palette register holds rgbRGB: the capital bits two thirds of the
// intensity, the small ones one third.
Rgb rgbOfRegister(std::uint8_t value) {
  // Both bits together give AAh + 55h = FFh, so each channel has four levels: 0, 85, 170 and 255.
  // Register 14h has bits 2 and 4 set: red is 170 from its high bit, green 85 from its low bit and
  // blue 0. Bits 6 and 7 are ignored.
  auto level = [value](int high, int low) { return ((value >> high) & 1) * 0xAA + ((value >> low) & 1) * 0x55; };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// The PC colour (0 to 15) that a palette register value shows, for a
// terminal that only knows the sixteen.
int pcColorOfRegister(std::uint8_t value) {
  // An exact match wins at once. Only a value outside the standard palette needs the distance
  // search below.
  for (int color = 0; color < 16; ++color) {
    if (standardTextPalette[static_cast<std::size_t>(color)] == value) return color;
  }
  const Rgb wanted = rgbOfRegister(value);
  int best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first candidate always
  // replaces it.
  int bestDistance = 1 << 30;
  for (int color = 0; color < 16; ++color) {
    const Rgb candidate = rgbOfRegister(standardTextPalette[static_cast<std::size_t>(color)]);
    const int distance = (candidate.red - wanted.red) * (candidate.red - wanted.red) +
                         (candidate.green - wanted.green) * (candidate.green - wanted.green) +
                         (candidate.blue - wanted.blue) * (candidate.blue - wanted.blue);
    // Strictly less, so of two equally near colours the lower number is kept.
    if (distance < bestDistance) {
      best = color;
      bestDistance = distance;
    }
  }
  return best;
}

// PC colour bits are blue, green, red from bit 0; ANSI ones red, green, blue.
int ansiOrder(int color) { return ((color & 1) << 2) | (color & 2) | ((color & 4) >> 2); }

// Picks the base by the intensity bit and adds the reordered low three bits. Colour 12 with bases
// 30 and 90 has low bits 4, which become ANSI 1, so the result is "91".
std::string ansiColor(int pcColor, int normalBase, int brightBase) {
  const int base = pcColor < 8 ? normalBase : brightBase;
  return std::to_string(base + ansiOrder(pcColor & 7));
}

// Gives parameters only, without the escape or the final "m", so that the caller can join several
// into one sequence. Selector 38 sets the foreground, 48 the background.
std::string trueColor(int selector, Rgb rgb) {
  return std::to_string(selector) + ";2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
         std::to_string(rgb.blue);
}

// Returns exactly one printable character for every byte: drawRun counts one terminal column per
// cell, and a control byte sent raw would move the cursor.
std::string asciiGlyph(std::uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) return " ";
  if (byte < 0x20 || byte >= 0x7F) return "?";
  return std::string(1, static_cast<char>(byte));
}

std::string lowerCase(std::string_view text) {
  std::string lowered(text);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// Row and column count from 1, as the terminal does; screen memory counts from 0.
std::string cursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::string_view showCursor = "\x1b[?25h";

}  // namespace

// An empty locale counts as UTF-8, but a named one without that charset, such as "C", gets ASCII
// glyphs. Any other `colorterm` keeps the colour depth RenderStyle starts with.
RenderStyle renderStyleFor(std::string_view colorterm, std::string_view locale) {
  RenderStyle style;
  const std::string depth = lowerCase(colorterm);
  if (depth == "truecolor" || depth == "24bit") style.colors = ColorDepth::TrueColor;
  const std::string charset = lowerCase(locale);
  const bool utf8 = charset.empty() || charset.find("utf-8") != std::string::npos ||
                    charset.find("utf8") != std::string::npos;
  style.glyphs = utf8 ? GlyphSet::Utf8 : GlyphSet::Ascii;
  return style;
}

RenderStyle renderStyleFromEnvironment() {
  auto value = [](const char* name) -> std::string_view {
    const char* text = std::getenv(name);
    return text == nullptr ? std::string_view() : std::string_view(text);
  };
  std::string_view locale;
  // The usual locale precedence: the first variable that is not empty decides, and an empty one is
  // passed over as if it were unset.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = value(name);
    if (!locale.empty()) break;
  }
  return renderStyleFor(value("COLORTERM"), locale);
}

TerminalRenderer::TerminalRenderer(VideoMemory& video, TerminalScreen& terminal, RenderStyle style)
    : video_(video), terminal_(terminal), style_(style) {
  // Glyphs depend only on the style, so they are worked out once here and drawRun merely appends
  // them.
  for (int byte = 0; byte < 256; ++byte) {
    const auto code = static_cast<std::uint8_t>(byte);
    glyphs_[static_cast<std::size_t>(byte)] = style_.glyphs == GlyphSet::Utf8 ? cp437Utf8(code) : asciiGlyph(code);
  }
}

void TerminalRenderer::refreshColors() {
  if (colorsReady_ && colorsPalette_ == video_.palette()) return;
  colorsPalette_ = video_.palette();
  colorsReady_ = true;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int foreground = attribute & 0x0F;
    const bool blink = video_.blinkEnabled() && (attribute & 0x80) != 0;
    // With blinking on, bit 7 is the blink flag and leaves three bits for the background: 9Eh is
    // colour 14 blinking on 1. With blinking off, the same byte is 14 on 9.
    const int background = video_.blinkEnabled() ? (attribute >> 4) & 0x07 : (attribute >> 4) & 0x0F;
    const std::uint8_t foregroundRegister = colorsPalette_[static_cast<std::size_t>(foreground)];
    const std::uint8_t backgroundRegister = colorsPalette_[static_cast<std::size_t>(background)];
    // Starts with a reset, so each sequence stands on its own and blinking from the cell before
    // cannot carry over. Colours 7 on 0 in sixteen-colour mode give ESC[0;37;40m.
    std::string sgr = "\x1b[0;";
    if (blink) sgr += "5;";
    if (style_.colors == ColorDepth::TrueColor) {
      sgr += trueColor(38, rgbOfRegister(foregroundRegister)) + ";" + trueColor(48, rgbOfRegister(backgroundRegister));
    } else {
      sgr += ansiColor(pcColorOfRegister(foregroundRegister), 30, 90) + ";" +
             ansiColor(pcColorOfRegister(backgroundRegister), 40, 100);
    }
    colors_[static_cast<std::size_t>(attribute)] = sgr + "m";
  }
}

// Brings the terminal up to date with video memory. Scrolls are repeated first because they change
// what `shown_` says is on display; only then are cells compared and drawn, and the cursor is
// placed last.
void TerminalRenderer::present() {
  TerminalSize size = terminal_.size();
  if (size.rows <= 0 || size.columns <= 0) size = assumedTerminalSize;
  std::string out;
  // Whatever was sent in between (colours reset around a command, for one)
  // leaves the pen unknown.
  pen_ = {};
  if (video_.rows() != screenRows_ || video_.columns() != screenColumns_) {
    screenRows_ = video_.rows();
    screenColumns_ = video_.columns();
    shown_.assign(static_cast<std::size_t>(screenRows_ * screenColumns_), ShownCell{});
  }
  // Called on its own line so that the || below cannot skip it: a request left pending would cause
  // a second full redraw next time.
  const bool redraw = terminal_.takeRedrawRequest();
  if (!claimed_ || size != size_ || redraw) takeTerminal(out, size);
  refreshColors();

  const int visibleRows = std::min(screenRows_, size_.rows);
  const int visibleColumns = std::min(screenColumns_, size_.columns);
  const int focus = std::clamp<int>(video_.cursorWord().row, 0, screenRows_ - 1);
  // When the terminal has fewer rows than the screen, the view slides just far enough to keep the
  // cursor's row visible. With 24 visible rows and the cursor on row 30, it starts at 30 - 24 + 1
  // = 7.
  const int firstRow = focus >= visibleRows ? focus - visibleRows + 1 : 0;
  VideoMemory::Scrolls scrolls = video_.takeScrolls();
  // A moved view puts every screen row on another terminal row, so what was shown no longer
  // matches. The scrolls are dropped, since all cells are drawn again.
  if (firstRow != firstRow_) {
    firstRow_ = firstRow;
    forgetAll();
  } else {
    for (const ScrollRecord& scroll : scrolls.records) repeatScroll(out, scroll, visibleRows);
  }

  // Built apart from `out` so that it is known whether anything is drawn before deciding to hide
  // the cursor, which goes in front of the scrolls too.
  std::string cells;
  drawChanges(cells, visibleRows, visibleColumns);
  const bool drew = !cells.empty();
  if (drew && look_ != CursorLook::Hidden) {
    out.insert(0, hideCursor);
    look_ = CursorLook::Hidden;
  }
  out += cells;
  placeCursor(out, drew, visibleRows, visibleColumns);
  if (!out.empty()) terminal_.send(out);

  const CursorReading word = video_.cursorWord();
  // The row within the view, counted from 1: screen row 30 in a view that starts at 7 is terminal
  // row 24. Clamped, as the cursor may lie outside the visible rows.
  const int outputRow = std::clamp(word.row - firstRow_, 0, visibleRows - 1) + 1;
  terminal_.noteOutputPoint(outputRow, word.column + 1);
}

// Clears the terminal and forgets all that was known of it, so the drawing that follows sends
// every visible cell. Colours and margins are reset first, so that the clearing covers all rows in
// the default colours.
void TerminalRenderer::takeTerminal(std::string& out, TerminalSize size) {
  out += "\x1b[0m\x1b[r";
  if (!claimed_) {
    // Scrolling the whole terminal up keeps what the shell showed in the
    // terminal's history instead of erasing it.
    out += cursorTo(size.rows, 1);
    out.append(static_cast<std::size_t>(size.rows), '\n');
    out += "\x1b[H";
  } else {
    out += "\x1b[H\x1b[2J";
  }
  claimed_ = true;
  size_ = size;
  look_ = CursorLook::Unknown;
  pen_ = {};
  forgetAll();
}

// Lets the terminal move rows it already shows instead of sending them again, and moves `shown_`
// alike. Returning early without touching either is harmless: drawChanges then finds the
// differences cell by cell.
void TerminalRenderer::repeatScroll(std::string& out, const ScrollRecord& scroll, int visibleRows) {
  // Margins limit rows, not columns, so only a window of full width can be scrolled this way.
  if (scroll.window.left != 0 || scroll.window.right + 1 < screenColumns_) return;
  const int top = std::max<int>(scroll.window.top, firstRow_);
  const int bottom = std::min<int>(scroll.window.bottom, firstRow_ + visibleRows - 1);
  const int lines = scroll.lines;
  if (bottom - top < 1) return;
  // No row of the window survives such a scroll, so its rows are simply drawn afresh.
  if (lines > bottom - top) {
    forgetRows(top, bottom);
    return;
  }
  // Moving pays only if at least one surviving row holds a cell known to be on display.
  bool worthMoving = false;
  for (int row = top + lines; row <= bottom && !worthMoving; ++row) {
    for (int column = 0; column < screenColumns_ && !worthMoving; ++column) worthMoving = shown(row, column).known;
  }
  if (worthMoving) {
    // A line feed on the bottom margin scrolls just the margins' rows.
    out += "\x1b[" + std::to_string(top - firstRow_ + 1) + ";" + std::to_string(bottom - firstRow_ + 1) + "r";
    out += cursorTo(bottom - firstRow_ + 1, 1);
    out.append(static_cast<std::size_t>(lines), '\n');
    out += "\x1b[r";
    // Setting the margins also moves the terminal's cursor, so the tracked position is void. The
    // colour is unaffected.
    pen_.row = -1;
    pen_.column = -1;
  }
  // Going down the rows reads each source row before it is overwritten. For rows 0 to 24 and one
  // line, rows 0 to 23 take over 1 to 24, and row 24 becomes unknown and is drawn.
  for (int row = top; row <= bottom; ++row) {
    for (int column = 0; column < screenColumns_; ++column) {
      shown(row, column) = worthMoving && row + lines <= bottom ? shown(row + lines, column) : ShownCell{};
    }
  }
}

bool TerminalRenderer::differs(int row, int column) const {
  const ShownCell& was = shown(row, column);
  return !was.known || was.cell != video_.cell(row, column);
}

void TerminalRenderer::drawChanges(std::string& out, int visibleRows, int visibleColumns) {
  for (int terminalRow = 0; terminalRow < visibleRows; ++terminalRow) {
    const int row = firstRow_ + terminalRow;
    int column = 0;
    while (column < visibleColumns) {
      if (!differs(row, column)) {
        ++column;
        continue;
      }
      int end = column;
      // Extends the run while the gap is at most `bridgedCells`. Changes at columns 10 and 15 make
      // one run, resending 11 to 14; changes at 10 and 16 make two.
      for (int next = column + 1; next < visibleColumns && next - end <= bridgedCells + 1; ++next) {
        if (differs(row, next)) end = next;
      }
      drawRun(out, terminalRow, row, column, end);
      column = end + 1;
    }
  }
}

void TerminalRenderer::drawRun(std::string& out, int terminalRow, int screenRow, int from, int to) {
  moveTo(out, terminalRow + 1, from + 1);
  for (int column = from; column <= to; ++column) {
    const ScreenCell cell = video_.cell(screenRow, column);
    if (pen_.attribute != cell.attribute) {
      out += colors_[cell.attribute];
      pen_.attribute = cell.attribute;
    }
    out += glyphs_[cell.character];
    shown(screenRow, column) = {cell, true};
  }
  // After the last column the terminal waits to wrap; a cursor move is
  // needed anyway.
  pen_.column = to + 2 <= size_.columns ? to + 2 : -1;
}

void TerminalRenderer::moveTo(std::string& out, int terminalRow, int terminalColumn) {
  // Saves the sequence when the last glyph already left the cursor here. An unknown position, -1,
  // never matches.
  if (pen_.row == terminalRow && pen_.column == terminalColumn) return;
  out += cursorTo(terminalRow, terminalColumn);
  pen_.row = terminalRow;
  pen_.column = terminalColumn;
}

void TerminalRenderer::placeCursor(std::string& out, bool drew, int visibleRows, int visibleColumns) {
  const CursorReading cursor = video_.hardwareCursor();
  const int row = cursor.row - firstRow_;
  const bool visible = video_.cursorShown() && row >= 0 && row < visibleRows;
  if (!visible) {
    if (look_ != CursorLook::Hidden) out += hideCursor;
    look_ = CursorLook::Hidden;
    return;
  }
  const int terminalRow = row + 1;
  // A cursor beyond the right edge is held at the last visible column: column 79 on a terminal 60
  // wide goes to 60.
  const int terminalColumn = std::min<int>(cursor.column, visibleColumns - 1) + 1;
  // Drawing moves and hides the cursor, so only a pass that drew nothing can leave it as it
  // stands.
  if (look_ == CursorLook::Shown && !drew && terminalRow == cursorRow_ && terminalColumn == cursorColumn_) return;
  moveTo(out, terminalRow, terminalColumn);
  if (look_ != CursorLook::Shown) out += showCursor;
  look_ = CursorLook::Shown;
  cursorRow_ = terminalRow;
  cursorColumn_ = terminalColumn;
}

void TerminalRenderer::forgetRows(int from, int to) {
  // Rows outside the screen are skipped, so a caller may pass a range that reaches past either
  // end.
  for (int row = std::max(from, 0); row <= to && row < screenRows_; ++row) {
    for (int column = 0; column < screenColumns_; ++column) shown(row, column).known = false;
  }
}

}  // namespace kavelo
