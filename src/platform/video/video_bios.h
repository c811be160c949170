// SPDX-License-Identifier: MIT
#pragma once
// The PC video BIOS (INT 10h) and the text video memory, as the Console and
// DOS's console driver use them. Rows and columns are 0-based here, as the
// BIOS counts them. This machine's stand-in is VideoMemory (video_memory.h).

#include <array>
#include <cstdint>
#include <span>

namespace kavelo {

enum class AdapterClass : std::uint8_t { Mda, Cga, Ega, Vga, Mcga };

// INT 10h function 0Fh: AL, AH and BH.
struct VideoModeState {
  std::uint8_t mode = 3;
  std::uint8_t columns = 80;
  std::uint8_t activePage = 0;
};

// INT 10h function 03h: DH, DL and CX.
struct CursorReading {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint16_t shape = 0x0607;
};

// CH, CL, DH, DL of the scroll services: the corners of a window.
struct ScreenWindow {
  std::uint8_t top = 0;
  std::uint8_t left = 0;
  std::uint8_t bottom = 0;
  std::uint8_t right = 0;
};

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

// Start line 27h: bit 5 set, so no cursor is shown.
inline constexpr std::uint16_t hiddenCursorShape = 0x2707;

using PaletteRegisters = std::array<std::uint8_t, 16>;
// The EGA/VGA palette of the text modes; register 6 holds brown (14h).
inline constexpr PaletteRegisters standardTextPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Whether a cursor shape shows a cursor: bit 5 of the start line hides it,
// and so does a start line below the end line.
bool cursorShapeVisible(std::uint16_t shape);

// Modes 0 to 3 and the monochrome mode 7 show text; every other mode is
// graphics.
bool isTextMode(std::uint8_t mode);

class VideoBios {
 public:
  virtual ~VideoBios() = default;

  // 0Fh.
  virtual VideoModeState videoMode() const = 0;
  // 11h/30h: DL is rows - 1 on EGA and VGA; other adapters leave the preset.
  virtual std::uint8_t fontRowsLessOne(std::uint8_t preset) const = 0;
  // 1Bh and 12h/BL=10h, as far as they tell the adapter apart.
  virtual AdapterClass adapterClass() const = 0;
  // 03h.
  virtual CursorReading readCursor(std::uint8_t page) const = 0;
  // 00h, with the 8x14 or 8x8 font loaded for 43 or 50 rows: sets the mode
  // and clears the screen.
  virtual void setVideoMode(std::uint8_t mode, std::uint8_t rows) = 0;
  // 10h/02h.
  virtual void setPalette(const PaletteRegisters& registers, std::uint8_t border) = 0;
  // 05h.
  virtual void selectPage(std::uint8_t page) = 0;
  // 02h: the cursor word of the page, and the hardware cursor when the page
  // is the one shown.
  virtual void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) = 0;
  // 01h.
  virtual void setCursorShape(std::uint16_t shape) = 0;
  // 06h on the page shown: lines 0 (or as many as the window has rows, or
  // more) blanks the window.
  virtual void scrollUp(std::uint8_t lines, ScreenWindow window, std::uint8_t fillAttribute) = 0;
  // 09h: count copies of the character in the attribute from the page's
  // cursor on; the cursor does not move.
  virtual void writeCharacters(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) = 0;
  // 0Bh with BH = 0.
  virtual void setBorder(std::uint8_t color) = 0;

  // The text video memory at B800h (B000h in mode 7), all pages: cell
  // (row, column) of page p lies at p * pageBytes() + (row * columns +
  // column) * 2, character byte first.
  virtual std::span<std::uint8_t> textMemory() = 0;
  // The page size of the mode (the word at 0040:004Ch).
  virtual std::uint16_t pageBytes() const = 0;
  // The page's cursor word in the BIOS data area (0040:0050h + 2 * page),
  // written directly: the hardware cursor does not follow.
  virtual void setCursorWord(std::uint8_t page, std::uint8_t row, std::uint8_t column) = 0;

  // The display must show the memory as it is now.
  virtual void present() = 0;
};

}  // namespace kavelo
