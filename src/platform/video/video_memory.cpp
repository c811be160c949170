// SPDX-License-Identifier: MIT
#include "platform/video/video_memory.h"

#include <algorithm>

namespace kavelo {
namespace {

// Keeps a text-mode video adapter in one 32 KB array, where a cell is a character byte followed by
// an attribute byte and the pages lie one after another. The mode and row count fix the geometry
// and the page size, and cellOffset turns page, row and column into an index for reading, writing,
// scrolling and blanking alike. Changes touch only this state until present() calls the attached
// display, which can then read the cells and collect the scrolls recorded since it last took them.
constexpr std::uint8_t blank = ' ';
constexpr std::uint8_t normalAttribute = 0x07;
constexpr std::uint8_t monochromeMode = 7;
// More scrolls than this between two presents are not worth repeating.
constexpr std::size_t keptScrolls = 64;

int columnsOfMode(std::uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x0D:
    case 0x13:
      return 40;
    default:
      return 80;
  }
}

std::uint16_t pageBytesFor(std::uint8_t mode, int columns, int rows) {
  if (mode == monochromeMode) return 0x1000;
  const int used = columns * rows * 2;
  // Rounds up to a multiple of 256: 80 x 25 uses 4000 bytes and gets 4096, 80 x 43 uses 6880 and
  // gets 6912.
  return static_cast<std::uint16_t>((used + 0xFF) & ~0xFF);
}

std::uint16_t defaultCursorShape(std::uint8_t mode) { return mode == monochromeMode ? 0x0B0C : 0x0607; }

}  // namespace

bool isTextMode(std::uint8_t mode) { return mode <= 3 || mode == monochromeMode; }

bool cursorShapeVisible(std::uint16_t shape) {
  const int start = shape >> 8;
  const int end = shape & 0xFF;
  if ((start & 0x20) != 0) return false;
  // Only the low five bits count as scan lines: 0607h runs from 6 to 7 and shows, 0706h starts
  // after its end and does not.
  return (start & 0x1F) <= (end & 0x1F);
}

VideoMemory::VideoMemory(VideoSetup setup) : adapter_(setup.adapter) {
  mode_ = setup.mode;
  columns_ = columnsOfMode(setup.mode);
  rows_ = std::clamp<int>(setup.rows, 1, 60);
  pageBytes_ = pageBytesFor(mode_, columns_, rows_);
  for (std::size_t at = 0; at + 1 < memory_.size(); at += 2) {
    memory_[at] = blank;
    memory_[at + 1] = normalAttribute;
  }
  cursorShape_ = setup.cursor.shape;
  activePage_ = static_cast<std::uint8_t>(std::min<int>(setup.activePage, pageCount - 1));
  // Goes through the normal setter once activePage_ is known, so that the cursor word and the
  // hardware cursor start out equal.
  setCursorPosition(activePage_, setup.cursor.row, setup.cursor.column);
}

VideoSetup VideoMemory::setupForTerminal(int terminalRows, int terminalColumns) {
  VideoSetup setup;
  setup.mode = terminalColumns == 40 ? 1 : 3;
  setup.rows = static_cast<std::uint8_t>(terminalRows == 43 || terminalRows == 50 ? terminalRows : 25);
  return setup;
}

VideoModeState VideoMemory::videoMode() const {
  return {mode_, static_cast<std::uint8_t>(columns_), activePage_};
}

std::uint8_t VideoMemory::fontRowsLessOne(std::uint8_t preset) const {
  if (adapter_ != AdapterClass::Ega && adapter_ != AdapterClass::Vga) return preset;
  return static_cast<std::uint8_t>(rows_ - 1);
}

CursorReading VideoMemory::readCursor(std::uint8_t page) const {
  const std::uint16_t word = cursorWords_[page % pageCount];
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF), cursorShape_};
}

void VideoMemory::setVideoMode(std::uint8_t mode, std::uint8_t rows) {
  mode_ = mode;
  columns_ = columnsOfMode(mode);
  const bool egaFont = rows == 43 && (adapter_ == AdapterClass::Ega || adapter_ == AdapterClass::Vga);
  const bool vgaFont = rows == 50 && adapter_ == AdapterClass::Vga;
  // 43 rows need an EGA or VGA and 50 rows a VGA; any other request, and every graphics mode,
  // falls back to 25. The page size below depends on this result.
  rows_ = isTextMode(mode) && (egaFont || vgaFont) ? rows : 25;
  pageBytes_ = pageBytesFor(mode_, columns_, rows_);
  const std::uint8_t fill = isTextMode(mode) ? blank : 0;
  const std::uint8_t fillAttribute = isTextMode(mode) ? normalAttribute : 0;
  for (std::size_t at = 0; at + 1 < memory_.size(); at += 2) {
    memory_[at] = fill;
    memory_[at + 1] = fillAttribute;
  }
  cursorWords_.fill(0);
  activePage_ = 0;
  hardwareRow_ = 0;
  hardwareColumn_ = 0;
  cursorShape_ = defaultCursorShape(mode);
  palette_ = standardTextPalette;
  border_ = 0;
  // The recorded scrolls moved contents that have just been cleared, so a display must not repeat
  // them.
  scrolls_.clear();
}

void VideoMemory::setPalette(const PaletteRegisters& registers, std::uint8_t border) {
  palette_ = registers;
  border_ = border;
}

void VideoMemory::selectPage(std::uint8_t page) {
  // Larger pages leave room for fewer: at 80 x 50 a page takes 8192 bytes, so 4 fit and a request
  // for page 4 or above changes nothing.
  const int pages = std::min<int>(pageCount, static_cast<int>(memory_.size() / pageBytes_));
  if (page >= pages) return;
  activePage_ = page;
  const CursorReading word = readCursor(page);
  hardwareRow_ = word.row;
  hardwareColumn_ = word.column;
}

void VideoMemory::setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  setCursorWord(page, row, column);
  // For a hidden page only the word is stored; selectPage loads it into the hardware cursor when
  // that page is shown.
  if (page != activePage_) return;
  hardwareRow_ = row;
  hardwareColumn_ = column;
}

void VideoMemory::setCursorWord(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  cursorWords_[page % pageCount] = static_cast<std::uint16_t>((row << 8) | column);
}

void VideoMemory::scrollUp(std::uint8_t lines, ScreenWindow window, std::uint8_t fillAttribute) {
  window.bottom = static_cast<std::uint8_t>(std::min<int>(window.bottom, rows_ - 1));
  window.right = static_cast<std::uint8_t>(std::min<int>(window.right, columns_ - 1));
  if (window.top > window.bottom || window.left > window.right) return;
  const int height = window.bottom - window.top + 1;
  // Nothing would survive the move, so the window is only blanked and no scroll is recorded. Past
  // this point lines is at least 1 and below height, which keeps vacated.top inside the window.
  if (lines == 0 || lines >= height) {
    blankWindow(window, fillAttribute);
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(window.right - window.left + 1) * 2;
  // Runs from the top down because each source row lies below its target; the other direction
  // would overwrite rows before they were copied. With rows 0 to 24 and 1 line, rows 1 to 24 move
  // to 0 to 23 and row 24 is blanked.
  for (int row = window.top; row + lines <= window.bottom; ++row) {
    std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(cellOffset(activePage_, row + lines, window.left)),
                rowBytes, memory_.begin() + static_cast<std::ptrdiff_t>(cellOffset(activePage_, row, window.left)));
  }
  ScreenWindow vacated = window;
  vacated.top = static_cast<std::uint8_t>(window.bottom - lines + 1);
  blankWindow(vacated, fillAttribute);
  // A list with a gap could not be repeated correctly, so the 65th scroll drops the whole list,
  // and recording stays off until takeScrolls resets the flag.
  if (scrolls_.size() >= keptScrolls) {
    scrolls_.clear();
    scrollsLost_ = true;
  }
  if (!scrollsLost_) scrolls_.push_back({window, lines});
}

void VideoMemory::writeCharacters(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                                  std::uint16_t count) {
  const CursorReading at = readCursor(page);
  const std::size_t pageStart = static_cast<std::size_t>(page % pageCount) * pageBytes_;
  const std::size_t pageEnd = std::min(memory_.size(), pageStart + pageBytes_);
  std::size_t offset = cellOffset(page, at.row, at.column);
  // Cells are contiguous, so a long run continues on the next row; it stops at the end of the page
  // instead of spilling into the following one.
  for (std::uint16_t n = 0; n < count && offset + 1 < pageEnd; ++n, offset += 2) {
    memory_[offset] = character;
    memory_[offset + 1] = attribute;
  }
}

void VideoMemory::present() {
  ++presentCount_;
  if (display_ != nullptr) display_->present();
}

ScreenCell VideoMemory::cell(int row, int column) const { return cellOnPage(activePage_, row, column); }

ScreenCell VideoMemory::cellOnPage(int page, int row, int column) const {
  // Positions off the screen read as a space in attribute 07h, so callers need no bounds check of
  // their own.
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
  const std::size_t at = cellOffset(page, row, column);
  if (at + 1 >= memory_.size()) return {};
  return {memory_[at], memory_[at + 1]};
}

std::string VideoMemory::rowText(int row) const {
  std::string text;
  text.reserve(static_cast<std::size_t>(columns_));
  for (int column = 0; column < columns_; ++column) text.push_back(static_cast<char>(cell(row, column).character));
  return text;
}

CursorReading VideoMemory::hardwareCursor() const { return {hardwareRow_, hardwareColumn_, cursorShape_}; }

VideoMemory::Scrolls VideoMemory::takeScrolls() {
  Scrolls taken{std::move(scrolls_), scrollsLost_};
  // A moved-from vector has no guaranteed contents; clearing it makes sure the next batch starts
  // empty.
  scrolls_.clear();
  scrollsLost_ = false;
  return taken;
}

std::size_t VideoMemory::cellOffset(int page, int row, int column) const {
  // With 80 x 25, page 1, row 2, column 3 gives 4096 + (2 * 80 + 3) * 2 = 4422. Page numbers wrap
  // at 8, but the result can still lie past the array when fewer pages fit.
  return static_cast<std::size_t>(page % pageCount) * pageBytes_ +
         (static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)) * 2;
}

// The window is already clamped to the screen.
void VideoMemory::blankWindow(ScreenWindow window, std::uint8_t fillAttribute) {
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      const std::size_t at = cellOffset(activePage_, row, column);
      if (at + 1 >= memory_.size()) continue;
      memory_[at] = blank;
      memory_[at + 1] = fillAttribute;
    }
  }
}

}  // namespace kavelo
