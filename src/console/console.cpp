// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>

#include "platform/devices/dos_console.h"
#include "system/runtime_error.h"

namespace kavelo {
namespace {

// Prepares the text screen for the run, lends it out and gives it back. openConsole reads the BIOS
// state and derives the geometry, colours and print position from it, while changes of mode and
// palette wait for ensureFirstUse, which also runs before the screen is cleared or lent.
// releaseScreen and reclaimScreen bracket output made by something else, after which the print
// position is read back from the BIOS cursor. Print rows and columns count from 1, the BIOS's from
// 0; placeCursor and takeCursorPosition convert between them.
constexpr std::uint16_t shownCursorShape = 0x0707;
constexpr std::uint16_t shownMonochromeCursorShape = 0x0C0C;

}  // namespace

Console::Console(VideoBios& bios, DosConsole& dos) : bios_(bios), dos_(dos) {}

void Console::openConsole() {
  const VideoModeState mode = bios_.videoMode();
  const int reportedRows = bios_.fontRowsLessOne(24) + 1;
  adapterClass_ = bios_.adapterClass();
  videoMode_ = mode.mode;
  screenColumns_ = mode.columns <= 40 ? 40 : 80;
  // 25 rows are taken on every adapter, 43 on EGA or VGA, 50 on VGA alone. Another count, such as
  // 28, is a mismatch: the run then assumes 25 rows, and ensureFirstUse sets the mode to match.
  const bool rowsTaken = reportedRows == 25 || (reportedRows == 43 && egaOrVga()) ||
                         (reportedRows == 50 && adapterClass_ == AdapterClass::Vga);
  modeMismatch_ = !isTextMode(mode.mode) || !rowsTaken;
  screenRows_ = static_cast<std::uint8_t>(modeMismatch_ ? 25 : reportedRows);
  if (modeMismatch_ && !isTextMode(mode.mode)) videoMode_ = screenColumns_ == 40 ? 1 : 3;

  viewportTop_ = 1;
  // The viewport leaves out the last screen row: 25 rows give a viewport of 1 to 24.
  viewportBottom_ = static_cast<std::uint8_t>(screenRows_ - 1);
  foregroundColor_ = 7;
  backgroundColor_ = 0;
  borderColor_ = 0;
  textAttribute_ = 0x07;
  fillAttribute_ = 0x07;
  dosColumn_ = 1;
  printerEcho_ = false;
  firstUseDone_ = false;
  startedOnLastRow_ = false;
  displayPage_ = mode.activePage;
  bios_.selectPage(displayPage_);

  const CursorReading cursor = bios_.readCursor(displayPage_);
  // A start line greater than the end line means a hidden cursor: 2000h has 20h against 00h, so
  // 0707h is saved and closeConsole leaves a visible one.
  savedCursorShape_ = (cursor.shape >> 8) > (cursor.shape & 0xFF) ? shownCursorShape : cursor.shape;
  printRow_ = 1;
  printColumn_ = 1;
  if (!modeMismatch_) takeCursorPosition(cursor);
  // Printing cannot start below the viewport, so row 25 becomes 24; the scroll that frees row 24
  // waits for ensureFirstUse.
  if (printRow_ == screenRows_) {
    printRow_ = static_cast<std::uint8_t>(screenRows_ - 1);
    startedOnLastRow_ = true;
  }
}

void Console::ensureFirstUse() {
  if (firstUseDone_) return;
  firstUseDone_ = true;
  // The mode goes first, since setting it would undo a palette loaded earlier.
  if (modeMismatch_) {
    bios_.setVideoMode(videoMode_, 25);
    bios_.selectPage(displayPage_);
    displayPage_ = bios_.videoMode().activePage;
  }
  if (startedOnLastRow_) scrollViewport();
  if (egaOrVga()) bios_.setPalette(standardTextPalette, borderColor_);
  cursorShapePending_ = true;
}

void Console::placeCursor() {
  if (cursorShapePending_) {
    // Hidden from its first placement on, for as long as the run shows text.
    bios_.setCursorShape(hiddenCursorShape);
    cursorShapePending_ = false;
  }
  bios_.setCursorPosition(displayPage_, static_cast<std::uint8_t>(printRow_ - 1),
                          static_cast<std::uint8_t>(printColumn_ - 1));
}

// Printing goes on where the BIOS cursor is.
void Console::takeCursorPosition(const CursorReading& cursor) {
  // Column 81 of 80 is let through: it stands for a full line whose wrap is still to come.
  printRow_ = static_cast<std::uint8_t>(std::min<int>(cursor.row + 1, screenRows_));
  printColumn_ = static_cast<std::uint8_t>(std::min<int>(cursor.column + 1, screenColumns_ + 1));
}

void Console::closeConsole() {
  // DOS's own output after the last print (the fatal report, the key
  // prompt) moved the cursor on; the run ends where that output ended.
  takeCursorPosition(bios_.readCursor(displayPage_));
  // With nothing pending, placeCursor moves the cursor without hiding it.
  cursorShapePending_ = false;
  if (egaOrVga()) bios_.setPalette(standardTextPalette, borderColor_);
  bios_.selectPage(displayPage_);
  placeCursor();
  bios_.setCursorShape(savedCursorShape_);
  bios_.present();
}

void Console::releaseScreen() {
  ensureFirstUse();
  placeCursor();
  // Must follow placeCursor, which hides the cursor when its shape is still pending.
  bios_.setCursorShape(monochrome() ? shownMonochromeCursorShape : shownCursorShape);
  bios_.present();
}

void Console::reclaimScreen() {
  ensureFirstUse();
  takeCursorPosition(bios_.readCursor(displayPage_));
  bios_.setCursorShape(hiddenCursorShape);
  if (printRow_ > viewportBottom_) {
    // The command left the cursor on the last row, which the run never
    // prints on.
    endLine();
    placeCursor();
  }
  bios_.present();
}

void Console::setStdoutRedirected(bool redirected) { stdoutRedirected_ = redirected; }
bool Console::stdoutRedirected() const { return stdoutRedirected_; }
bool Console::firstUseDone() const { return firstUseDone_; }
void Console::togglePrinterEcho() { printerEcho_ = !printerEcho_; }
bool Console::printerEcho() const { return printerEcho_; }

// A command's output reaches the printer as the command wrote it: its line
// ends are already CR LF.
bool Console::printShown(std::string_view bytes) {
  for (const char byte : bytes)
    if (!dos_.writePrinter(static_cast<std::uint8_t>(byte)).ok()) return false;
  return true;
}

void Console::setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) raiseError(IllegalFunctionCall);
  foregroundColor_ = static_cast<std::uint8_t>(foreground);
  backgroundColor_ = static_cast<std::uint8_t>(background);
  // A monochrome display knows no background colour but reverse video.
  const bool reverseVideo = (foreground & 7) == 0 && (background & 7) == 7;
  if (monochrome() && adapterClass_ == AdapterClass::Ega && !reverseVideo) backgroundColor_ = 0;
  // Foregrounds 16 to 31 are colours 0 to 15 with the blink bit: 20 on background 1 gives 04h +
  // 10h + 80h = 94h.
  textAttribute_ = static_cast<std::uint8_t>((foregroundColor_ & 0x0F) | ((backgroundColor_ & 0x07) << 4) |
                                             (foregroundColor_ >= 16 ? 0x80 : 0x00));
  fillAttribute_ = textAttribute_;
  if (adapterClass_ == AdapterClass::Cga || adapterClass_ == AdapterClass::Mda) {
    bios_.setBorder(static_cast<std::uint8_t>(borderColor_ | (backgroundColor_ >= 8 ? 0x10 : 0x00)));
  }
}

void Console::clearScreen() {
  ensureFirstUse();
  bios_.scrollUp(0, viewportWindow(), fillAttribute_);
  // The scroll blanks only the viewport, so the last row is overwritten with spaces from its first
  // column. That moves the BIOS cursor, which placeCursor then brings back to the top.
  bios_.setCursorPosition(displayPage_, static_cast<std::uint8_t>(screenRows_ - 1), 0);
  bios_.writeCharacters(displayPage_, ' ', fillAttribute_, screenColumns_);
  printRow_ = viewportTop_;
  printColumn_ = 1;
  placeCursor();
  bios_.present();
}

ScreenWindow Console::viewportWindow() const {
  return {static_cast<std::uint8_t>(viewportTop_ - 1), 0, static_cast<std::uint8_t>(viewportBottom_ - 1),
          static_cast<std::uint8_t>(screenColumns_ - 1)};
}

}  // namespace kavelo
