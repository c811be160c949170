// SPDX-License-Identifier: MIT
// Print items on the screen: line fitting, characters, control bytes, ends
// of line and the scrolling of the viewport; and the redirected form.

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/format_single.h"
#include "platform/devices/dos_console.h"
#include "system/runtime_error.h"

namespace kavelo {
namespace {

// Turns print items into screen cells with an optional printer echo, or into redirected bytes.
// printItem is the common path: fitItem first moves an item that does not fit to a new line, then
// the item is written as one glyph run or byte by byte, and the result is presented or flushed
// once at the end. The screen counts in printColumn_ and the redirected form in dosColumn_, so
// neither position disturbs the other. Redirected output skips the screen, its first-use setup and
// the printer echo.
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t verticalTab = 0x0B;
constexpr std::uint8_t formFeed = 0x0C;
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t cursorRight = 0x1C;
constexpr std::uint8_t cursorLeft = 0x1D;
constexpr std::uint8_t cursorUp = 0x1E;
constexpr std::uint8_t cursorDown = 0x1F;

// Control bytes that act; every other byte below 20h shows as its symbol.
bool actsAsControl(std::uint8_t byte) {
  // controlFunction has a case for each of these bytes. One added only here would reach its
  // default and show nothing.
  switch (byte) {
    case bel:
    case tab:
    case lineFeed:
    case verticalTab:
    case formFeed:
    case carriageReturn:
    case cursorRight:
    case cursorLeft:
    case cursorUp:
    case cursorDown:
      return true;
    default:
      return false;
  }
}

bool allPrintable(std::string_view text) {
  // Without the cast, bytes from 80h up would be negative where char is signed and would count as
  // control bytes.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x20; });
}

}  // namespace

void Console::printText(std::string_view text) { printItem(text, LineEnd::Stay); }
void Console::printLine(std::string_view text) { printItem(text, LineEnd::End); }
void Console::printNumber(Single value) { printItem(formatSingle(value) + " ", LineEnd::Stay); }
void Console::printNumberLine(Single value) { printItem(formatSingle(value) + " ", LineEnd::End); }

void Console::printItem(std::string_view item, LineEnd lineEnd) {
  if (stdoutRedirected_) {
    fitItem(item.size());
    for (const char byte : item) redirectedChar(static_cast<std::uint8_t>(byte));
    if (lineEnd == LineEnd::End) redirectedChar(carriageReturn);
    flushRedirected();
    return;
  }
  ensureFirstUse();
  fitItem(item.size());
  // Asked again after fitItem, because an item longer than a whole line still does not fit at
  // column 1; writeGlyph then wraps it byte by byte. The printer echo also needs the bytes one at
  // a time.
  const bool fitsOnLine = printColumn_ - 1 + item.size() <= screenColumns_;
  if (!printerEcho_ && !item.empty() && fitsOnLine && allPrintable(item)) {
    writeGlyphRun(item);
  } else {
    for (const char byte : item) writeChar(static_cast<std::uint8_t>(byte));
  }
  if (lineEnd == LineEnd::End) {
    endLine();
    echoToPrinter(carriageReturn);
    placeCursor();
  }
  bios_.present();
}

void Console::fitItem(std::size_t length) {
  const int column = stdoutRedirected_ ? dosColumn_ : printColumn_;
  // At the start of a line a break would only leave an empty line, so even an overlong item starts
  // here.
  if (column == 1) return;
  // Column 71 of 80 leaves room for 10 characters. Column 81 leaves 0, where an empty item still
  // fits; a redirected column further on gives a negative room, where nothing does.
  const int room = screenColumns_ - (column - 1);
  const bool fits = room >= 0 && length < 256 && static_cast<int>(length) <= room;
  if (fits) return;
  if (stdoutRedirected_) {
    redirectedChar(carriageReturn);
    return;
  }
  endLine();
  echoToPrinter(carriageReturn);
}

void Console::writeChar(std::uint8_t byte) {
  if (actsAsControl(byte)) {
    controlFunction(byte);
    // Control bytes change only the print position, so the cursor must follow; a glyph run sets
    // the cursor itself.
    placeCursor();
  } else {
    writeGlyph(byte);
  }
  echoToPrinter(byte);
}

void Console::writeGlyph(std::uint8_t byte) {
  // The wrap waits for the next glyph: 80 characters leave printColumn_ at 81, and a line end that
  // follows moves down one row, not two.
  if (printColumn_ > screenColumns_) endLine();
  const char c = static_cast<char>(byte);
  writeGlyphRun({&c, 1});
}

// An item that fits on the rest of the line and holds no control byte goes
// into the cells in one pass, with one update of the cursor word.
void Console::writeGlyphRun(std::string_view run) {
  const std::span<std::uint8_t> memory = bios_.textMemory();
  // Each cell is a character byte and an attribute byte: on page 0 with 80 columns, row 2, column
  // 3 starts at (80 + 2) * 2 = 164. Nothing wraps here, so callers pass only runs that end within
  // the line.
  std::size_t at = static_cast<std::size_t>(displayPage_) * bios_.pageBytes() +
                   (static_cast<std::size_t>(printRow_ - 1) * screenColumns_ + (printColumn_ - 1)) * 2;
  for (const char byte : run) {
    if (at + 1 >= memory.size()) break;
    memory[at] = static_cast<std::uint8_t>(byte);
    memory[at + 1] = textAttribute_;
    at += 2;
  }
  printColumn_ = static_cast<std::uint8_t>(printColumn_ + run.size());
  bios_.setCursorWord(displayPage_, static_cast<std::uint8_t>(printRow_ - 1),
                      static_cast<std::uint8_t>(printColumn_ - 1));
}

void Console::controlFunction(std::uint8_t byte) {
  switch (byte) {
    case bel:
      dos_.ringBell();
      return;
    case tab:
      // Writes at least one space: column 1 goes to 9, and column 9 goes on to 17.
      do {
        writeGlyph(' ');
      } while ((printColumn_ - 1) % 8 != 0);
      return;
    // Either byte ends the line by itself, so a CR LF pair inside an item moves down two rows.
    case lineFeed:
    case carriageReturn:
      endLine();
      return;
    case verticalTab:
      printRow_ = viewportTop_;
      printColumn_ = 1;
      return;
    case formFeed:
      bios_.scrollUp(0, viewportWindow(), fillAttribute_);
      printRow_ = viewportTop_;
      printColumn_ = 1;
      return;
    case cursorRight:
      if (printColumn_ < screenColumns_) {
        ++printColumn_;
      } else if (printRow_ < viewportBottom_) {
        ++printRow_;
        printColumn_ = 1;
      }
      return;
    case cursorLeft:
      if (printColumn_ > 1) {
        --printColumn_;
      } else if (printRow_ > viewportTop_) {
        --printRow_;
        printColumn_ = screenColumns_;
      }
      return;
    case cursorUp:
      if (printRow_ > viewportTop_) --printRow_;
      // Pulls column 81 back to 80, which drops a wrap still to come.
      printColumn_ = std::min(printColumn_, screenColumns_);
      return;
    case cursorDown:
      if (printRow_ < viewportBottom_) ++printRow_;
      printColumn_ = std::min(printColumn_, screenColumns_);
      return;
    default:
      return;
  }
}

void Console::endLine() {
  printColumn_ = 1;
  // The last screen row lies below the viewport; printing goes on at its
  // bottom.
  if (printRow_ >= screenRows_) printRow_ = viewportBottom_;
  // On the bottom row the text moves up and the print row stays.
  if (printRow_ >= viewportBottom_) {
    scrollViewport();
    return;
  }
  ++printRow_;
}

void Console::scrollViewport() {
  // A viewport of one row can only be blanked.
  const std::uint8_t lines = viewportTop_ == viewportBottom_ ? 0 : 1;
  bios_.scrollUp(lines, viewportWindow(), fillAttribute_);
}

void Console::redirectedChar(std::uint8_t byte) {
  switch (byte) {
    case carriageReturn:
    case lineFeed:
      redirectedBytes_ += "\r\n";
      dosColumn_ = 1;
      return;
    case tab:
      redirectedBytes_.push_back(static_cast<char>(byte));
      // The tab byte goes out unexpanded; only the count moves to the next stop, from column 10 to
      // 17.
      dosColumn_ = static_cast<std::uint8_t>(((dosColumn_ - 1) / 8 + 1) * 8 + 1);
      return;
    case verticalTab:
    case formFeed:
      redirectedBytes_.push_back(static_cast<char>(byte));
      dosColumn_ = 1;
      return;
    default:
      redirectedBytes_.push_back(static_cast<char>(byte));
      ++dosColumn_;
      return;
  }
}

void Console::flushRedirected() {
  if (redirectedBytes_.empty()) return;
  dos_.writeOutput(redirectedBytes_);
  redirectedBytes_.clear();
}

void Console::echoToPrinter(std::uint8_t byte) {
  if (!printerEcho_) return;
  auto send = [this](std::uint8_t out) {
    if (dos_.writePrinter(out).ok()) return;
    // Shows what is already in the cells before the error is raised.
    bios_.present();
    raiseError(DeviceIoError);
  };
  send(byte);
  // A line end is echoed as a carriage return alone, and the printer needs the line feed too.
  if (byte == carriageReturn) send(lineFeed);
}

}  // namespace kavelo
