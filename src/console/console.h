// SPDX-License-Identifier: MIT
#pragma once
// The Console: everything the run shows. It keeps its own print position and
// colours and writes character and attribute into the cells of the text
// screen; with standard output redirected, the bytes go there instead.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/printer_echo.h"
#include "platform/video/video_bios.h"
#include "system/single.h"

namespace kavelo {

class DosConsole;

// Its printer echo is also the one of the commands run on the screen.
class Console final : public PrinterEcho {
 public:
  Console(VideoBios& bios, DosConsole& dos);

  // Frame of the run.
  void openConsole();
  void closeConsole();
  void releaseScreen();
  void reclaimScreen();
  void setStdoutRedirected(bool redirected);
  bool stdoutRedirected() const;
  bool firstUseDone() const;
  void togglePrinterEcho() override;
  bool printerEcho() const override;
  bool printShown(std::string_view bytes) override;

  // Operations of the run.
  void clearScreen();
  void setColor(int foreground, int background);
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(Single value);
  void printNumberLine(Single value);

 private:
  enum class LineEnd : std::uint8_t { Stay, End };

  void printItem(std::string_view item, LineEnd lineEnd);
  void fitItem(std::size_t length);
  void writeChar(std::uint8_t byte);
  void writeGlyph(std::uint8_t byte);
  void writeGlyphRun(std::string_view run);
  void controlFunction(std::uint8_t byte);
  void endLine();
  void scrollViewport();
  void redirectedChar(std::uint8_t byte);
  void flushRedirected();
  void echoToPrinter(std::uint8_t byte);
  void ensureFirstUse();
  void placeCursor();
  void takeCursorPosition(const CursorReading& cursor);
  bool monochrome() const { return videoMode_ == 7; }
  bool egaOrVga() const { return adapterClass_ == AdapterClass::Ega || adapterClass_ == AdapterClass::Vga; }
  ScreenWindow viewportWindow() const;

  VideoBios& bios_;
  DosConsole& dos_;

  std::uint8_t screenColumns_ = 80;
  std::uint8_t screenRows_ = 25;
  std::uint8_t viewportTop_ = 1;
  std::uint8_t viewportBottom_ = 24;
  std::uint8_t printRow_ = 1;
  std::uint8_t printColumn_ = 1;
  std::uint8_t foregroundColor_ = 7;
  std::uint8_t backgroundColor_ = 0;
  std::uint8_t borderColor_ = 0;
  std::uint8_t textAttribute_ = 0x07;
  std::uint8_t fillAttribute_ = 0x07;
  bool stdoutRedirected_ = false;
  std::uint8_t dosColumn_ = 1;
  bool printerEcho_ = false;
  std::uint16_t savedCursorShape_ = 0x0707;
  std::uint8_t displayPage_ = 0;
  AdapterClass adapterClass_ = AdapterClass::Vga;
  std::uint8_t videoMode_ = 3;
  bool modeMismatch_ = false;
  bool startedOnLastRow_ = false;
  bool firstUseDone_ = false;
  // The first placement of the hardware cursor also hides it.
  bool cursorShapePending_ = false;
  // Redirected bytes of the print operation under way, written at its end.
  std::string redirectedBytes_;
};

}  // namespace kavelo
