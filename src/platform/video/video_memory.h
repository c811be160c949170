// SPDX-License-Identifier: MIT
#pragma once
// VideoMemory is the video BIOS of this machine: the memory image of the
// cells (character byte, attribute byte) of every display page, the cursor
// words of the BIOS data area, the hardware cursor, the mode, the palette
// and the border. It is the one truth of what the display shows; a display
// (the terminal renderer) draws it whenever present() is called.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/video/video_bios.h"

namespace kavelo {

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
