// SPDX-License-Identifier: MIT
#pragma once
// The PC video BIOS (INT 10h) and the text video memory, as the Console and
// DOS's console driver use them. Rows and columns are 0-based here, as the
// BIOS counts them.
//
// VideoMemory is the stand-in of this machine: the memory image of the cells
// (character byte, attribute byte) of every display page, the cursor words
// of the BIOS data area, the hardware cursor, the mode, the palette and the
// border. It is the one truth of what the display shows; a display (the
// terminal renderer) draws it whenever present() is called.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// What draws the memory image somewhere.
class DisplaySink {
 public:
  virtual ~DisplaySink() = default;
  virtual void present() = 0;
};

// A scroll of a window by whole lines, as the display may repeat it instead
// of drawing every cell of the window again.
struct ScrollRecord {
  ScreenWindow window;
  std::uint8_t lines = 0;
};

struct VideoSetup {
  std::uint8_t mode = 3;
  std::uint8_t rows = 25;
  AdapterClass adapter = AdapterClass::Vga;
  std::uint8_t activePage = 0;
  CursorReading cursor{};
};

class VideoMemory final : public VideoBios {
 public:
  static constexpr std::size_t memoryBytes = 0x8000;
  static constexpr int pageCount = 8;

  explicit VideoMemory(VideoSetup setup = {});

  // The display a terminal of this size stands for: 80 x 25 colour, 40
  // columns only on a terminal exactly 40 wide, 43 or 50 rows only on a
  // terminal exactly that tall.
  static VideoSetup setupForTerminal(int terminalRows, int terminalColumns);

  VideoModeState videoMode() const override;
  std::uint8_t fontRowsLessOne(std::uint8_t preset) const override;
  AdapterClass adapterClass() const override { return adapter_; }
  CursorReading readCursor(std::uint8_t page) const override;
  void setVideoMode(std::uint8_t mode, std::uint8_t rows) override;
  void setPalette(const PaletteRegisters& registers, std::uint8_t border) override;
  void selectPage(std::uint8_t page) override;
  void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  void setCursorShape(std::uint16_t shape) override { cursorShape_ = shape; }
  void scrollUp(std::uint8_t lines, ScreenWindow window, std::uint8_t fillAttribute) override;
  void writeCharacters(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                       std::uint16_t count) override;
  void setBorder(std::uint8_t color) override { border_ = color; }
  std::span<std::uint8_t> textMemory() override { return memory_; }
  std::uint16_t pageBytes() const override { return pageBytes_; }
  void setCursorWord(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  void present() override;

  // What the display shows, for the display and for tests.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  std::uint8_t mode() const { return mode_; }
  // A cell of the page shown.
  ScreenCell cell(int row, int column) const;
  ScreenCell cellOnPage(int page, int row, int column) const;
  // The characters of a row of the page shown.
  std::string rowText(int row) const;
  // Where the hardware cursor is, with its shape.
  CursorReading hardwareCursor() const;
  bool cursorShown() const { return cursorShapeVisible(cursorShape_); }
  // The cursor word of the page shown: where output continues.
  CursorReading cursorWord() const { return readCursor(activePage_); }
  const PaletteRegisters& palette() const { return palette_; }
  std::uint8_t border() const { return border_; }
  // Bit 7 of an attribute blinks (the BIOS default) rather than brightening
  // the background.
  bool blinkEnabled() const { return true; }

  void attachDisplay(DisplaySink* display) { display_ = display; }
  int presentCount() const { return presentCount_; }
  // The scrolls since the last call, oldest first. When more happened than
  // are kept, scrollsLost is set and the list is empty.
  struct Scrolls {
    std::vector<ScrollRecord> records;
    bool scrollsLost = false;
  };
  Scrolls takeScrolls();

 private:
  std::size_t cellOffset(int page, int row, int column) const;
  void blankWindow(ScreenWindow window, std::uint8_t fillAttribute);

  std::array<std::uint8_t, memoryBytes> memory_{};
  std::array<std::uint16_t, pageCount> cursorWords_{};
  AdapterClass adapter_;
  std::uint8_t mode_ = 3;
  int columns_ = 80;
  int rows_ = 25;
  std::uint16_t pageBytes_ = 0x1000;
  std::uint8_t activePage_ = 0;
  std::uint8_t hardwareRow_ = 0;
  std::uint8_t hardwareColumn_ = 0;
  std::uint16_t cursorShape_ = 0x0607;
  PaletteRegisters palette_ = standardTextPalette;
  std::uint8_t border_ = 0;
  DisplaySink* display_ = nullptr;
  int presentCount_ = 0;
  std::vector<ScrollRecord> scrolls_;
  bool scrollsLost_ = false;
};

}  // namespace kavelo
