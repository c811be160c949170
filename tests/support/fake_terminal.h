// SPDX-License-Identifier: MIT
#pragma once
// A terminal that understands the ECMA-48 subset the renderer is allowed to
// use, keeps its cells, and notes anything else it is sent.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/video/terminal_screen.h"

namespace kavelo::testing {

// Interprets the bytes sent to it as a small terminal would and keeps the resulting cells, cursor
// and colours for tests to look at. Each byte passes through a state machine: plain text and
// controls act at once, while a control sequence gathers its parameters until its final byte
// carries it out. Printing, line feeds and scrolling share the cursor, the scroll region and a
// pending wrap. Whatever is not understood is added to a list of unknown items instead of stopping
// the test.
struct FakeColor {
  enum class Kind : std::uint8_t { Default, Index, Rgb };
  Kind kind = Kind::Default;
  int value = 0;
  bool operator==(const FakeColor&) const = default;
  static FakeColor index(int value) { return {Kind::Index, value}; }
  static FakeColor rgb(int value) { return {Kind::Rgb, value}; }
};

// The default cell is a blank in default colours, which is also what clearing the screen leaves.
struct FakeCell {
  char32_t glyph = U' ';
  FakeColor foreground;
  FakeColor background;
  bool blink = false;
};

class FakeTerminal final : public TerminalScreen {
 public:
  FakeTerminal(int rows, int columns) { resize(rows, columns); }

  TerminalSize size() const override { return {rows_, columns_}; }
  void send(std::string_view bytes) override {
    sent.append(bytes);
    ++sends;
    // Parser state outlives the call, so an escape sequence or a UTF-8 character may be split over
    // two sends.
    for (const char byte : bytes) feed(static_cast<std::uint8_t>(byte));
  }
  void noteOutputPoint(int row, int column) override {
    outputRow = row;
    outputColumn = column;
  }
  // Asking also clears the flag, so one loss gives one redraw.
  bool takeRedrawRequest() override { return std::exchange(contentsLost, false); }

  // The terminal window changes size; what it shows stays at the top left.
  void resize(int rows, int columns) {
    // The copy is made before rows_ and columns_ change, because at() finds the old cells by the
    // old width. The scroll region then becomes the whole screen again.
    std::vector<FakeCell> cells(static_cast<std::size_t>(rows * columns));
    for (int r = 0; r < rows && r < rows_; ++r) {
      for (int c = 0; c < columns && c < columns_; ++c) cells[static_cast<std::size_t>(r * columns + c)] = at(r, c);
    }
    rows_ = rows;
    columns_ = columns;
    cells_ = std::move(cells);
    top_ = 0;
    bottom_ = rows - 1;
    row_ = std::min(row_, rows - 1);
    column_ = std::min(column_, columns - 1);
  }
  // What the shell left on the terminal before the run.
  void write(int row, std::string_view text) {
    // Goes straight to the cells: the cursor, the colours and the record of sent bytes stay as
    // they were.
    for (std::size_t i = 0; i < text.size(); ++i) cell(row, static_cast<int>(i)).glyph = static_cast<unsigned char>(text[i]);
  }
  void takeSent() { sent.clear(); }

  const FakeCell& at(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
  std::u32string rowGlyphs(int row) const {
    std::u32string glyphs;
    for (int c = 0; c < columns_; ++c) glyphs.push_back(at(row, c).glyph);
    return glyphs;
  }
  // A row in ASCII; anything else as '#'.
  std::string rowText(int row) const {
    std::string text;
    for (const char32_t glyph : rowGlyphs(row)) text.push_back(glyph < 0x80 ? static_cast<char>(glyph) : '#');
    return text;
  }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }

  std::string sent;
  int sends = 0;
  bool cursorVisible = true;
  int linesIntoHistory = 0;
  int outputRow = 0;
  int outputColumn = 0;
  // Set when the terminal stops showing what was drawn (the process was
  // stopped and the shell wrote on it, say).
  bool contentsLost = false;
  std::vector<std::string> unknown;

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi };

  FakeCell& cell(int row, int column) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

  void feed(std::uint8_t byte) {
    switch (state_) {
      case State::Escape:
        if (byte == '[') {
          state_ = State::Csi;
          parameters_.clear();
        } else {
          unknown.push_back(std::string("ESC ") + static_cast<char>(byte));
          state_ = State::Ground;
        }
        return;
      case State::Csi:
        // These are the parameter bytes: digits, ';' and '?' among them. The first byte outside
        // the range is taken as the final one.
        if (byte >= 0x30 && byte <= 0x3F) {
          parameters_.push_back(static_cast<char>(byte));
        } else {
          state_ = State::Ground;
          dispatch(static_cast<char>(byte));
        }
        return;
      case State::Ground:
        ground(byte);
        return;
    }
  }

  void ground(std::uint8_t byte) {
    // The rest of a UTF-8 character adds six bits a byte. For C3 A4 the lead gives 3, and 3 << 6 |
    // 0x24 is 0xE4, put once no bytes are pending.
    if (pendingUtf8_ > 0) {
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--pendingUtf8_ == 0) put(code_);
      return;
    }
    if (byte == 0x1B) {
      state_ = State::Escape;
    } else if (byte == 0x18) {
      // CAN: nothing to cancel in the ground state.
    } else if (byte == '\r') {
      column_ = 0;
      wrapPending_ = false;
    } else if (byte == '\n') {
      lineFeed();
    } else if (byte == '\a') {
      // BEL: a sound, nothing on the screen.
    } else if (byte < 0x20 || byte == 0x7F) {
      unknown.push_back("control " + std::to_string(byte));
    } else if (byte < 0x80) {
      put(byte);
    } else if ((byte & 0xE0) == 0xC0) {
      code_ = byte & 0x1F;
      pendingUtf8_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      code_ = byte & 0x0F;
      pendingUtf8_ = 2;
    } else {
      // Four-byte leads and stray continuation bytes end here, each noted by itself.
      unknown.push_back("byte " + std::to_string(byte));
    }
  }

  void put(char32_t glyph) {
    // The wrap waits for the next glyph. On 80 columns the 80th glyph leaves column_ at 79, and
    // only the 81st moves to a new row, so filling the bottom right cell does not scroll.
    if (wrapPending_) {
      column_ = 0;
      lineFeed();
    }
    cell(row_, column_) = {glyph, foreground_, background_, blink_};
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      wrapPending_ = true;
    }
  }

  void lineFeed() {
    wrapPending_ = false;
    // Only the bottom row of the scroll region scrolls. From any other row the cursor moves down,
    // and it stays put on the last row of the screen.
    if (row_ != bottom_) {
      if (row_ + 1 < rows_) ++row_;
      return;
    }
    // A line counts as gone into history only when the region is the whole screen; a smaller
    // region drops its top line.
    if (top_ == 0 && bottom_ == rows_ - 1) ++linesIntoHistory;
    for (int r = top_; r < bottom_; ++r) {
      for (int c = 0; c < columns_; ++c) cell(r, c) = at(r + 1, c);
    }
    // The new line takes the current background but not the current foreground.
    for (int c = 0; c < columns_; ++c) cell(bottom_, c) = {U' ', {}, background_, false};
  }

  std::vector<int> numbers() const {
    std::vector<int> values;
    std::string current;
    // The added ';' closes the last number. "2;5" gives 2 and 5, "?25" gives 25, and an empty
    // string gives a single -1, meaning left out.
    for (const char c : parameters_ + ";") {
      if (c == ';') {
        values.push_back(current.empty() ? -1 : std::stoi(current));
        current.clear();
      } else if (c != '?') {
        current.push_back(c);
      }
    }
    return values;
  }

  void dispatch(char final) {
    const std::vector<int> values = numbers();
    // A parameter that is missing, left out or 0 takes the fallback.
    auto value = [&](std::size_t i, int fallback) {
      return i < values.size() && values[i] > 0 ? values[i] : fallback;
    };
    // Any control sequence, even a change of colour, drops a waiting wrap.
    wrapPending_ = false;
    if (final == 'H') {
      // Parameters count from 1 and cells from 0: "5;10" is row 4, column 9. Values past the edge
      // stop at the last row or column.
      row_ = std::min(value(0, 1), rows_) - 1;
      column_ = std::min(value(1, 1), columns_) - 1;
    } else if (final == 'J' && parameters_ == "2") {
      // The cursor and the current colours stay as they are.
      for (FakeCell& c : cells_) c = {};
    } else if (final == 'r') {
      // Without parameters the region is the whole screen; "2;24" makes it rows 1 to 23. The
      // cursor goes home either way.
      top_ = value(0, 1) - 1;
      bottom_ = std::min(value(1, rows_), rows_) - 1;
      row_ = 0;
      column_ = 0;
    } else if ((final == 'l' || final == 'h') && parameters_ == "?25") {
      cursorVisible = final == 'h';
    } else if (final == 'm') {
      selectGraphics(values);
    } else {
      unknown.push_back("CSI " + parameters_ + final);
    }
  }

  void selectGraphics(const std::vector<int>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A left-out value counts as 0, so a bare "m" resets colours and blink.
      const int v = values[i] < 0 ? 0 : values[i];
      if (v == 0) {
        foreground_ = {};
        background_ = {};
        blink_ = false;
      } else if (v == 5) {
        blink_ = true;
      } else if (v == 25) {
        blink_ = false;
      } else if (v == 39) {
        foreground_ = {};
      } else if (v == 49) {
        background_ = {};
      } else if (v >= 30 && v <= 37) {
        foreground_ = FakeColor::index(v - 30);
      } else if (v >= 90 && v <= 97) {
        // Bright colours follow the eight plain ones: 91 becomes index 9.
        foreground_ = FakeColor::index(v - 90 + 8);
      } else if (v >= 40 && v <= 47) {
        background_ = FakeColor::index(v - 40);
      } else if (v >= 100 && v <= 107) {
        background_ = FakeColor::index(v - 100 + 8);
      } else if ((v == 38 || v == 48) && i + 4 < values.size() && values[i + 1] == 2) {
        const FakeColor color = FakeColor::rgb((values[i + 2] << 16) | (values[i + 3] << 8) | values[i + 4]);
        (v == 38 ? foreground_ : background_) = color;
        i += 4;
      } else {
        unknown.push_back("SGR " + std::to_string(v));
      }
    }
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<FakeCell> cells_;
  int row_ = 0;
  int column_ = 0;
  // First and last row of the scroll region, counted from 0, both included.
  int top_ = 0;
  int bottom_ = 0;
  // While set, column_ is still on the cell just filled, not past the edge.
  bool wrapPending_ = false;
  FakeColor foreground_;
  FakeColor background_;
  bool blink_ = false;
  State state_ = State::Ground;
  std::string parameters_;
  int pendingUtf8_ = 0;
  char32_t code_ = 0;
};

}  // namespace kavelo::testing
