// SPDX-License-Identifier: MIT
#include "platform/devices/terminal_text.h"

#include <termios.h>

#include <cstdlib>

#include "platform/host/journal_stream.h"
#include "platform/video/cp437.h"

namespace kavelo {

namespace {

bool actsInPlainText(std::uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == '\a';
}

// 7Fh lies above the printable characters, so the range test misses it and it is named apart. 1Bh
// counts as a control byte, 09h does not, and neither do bytes from 80h up.
bool isControlByte(std::uint8_t byte) { return (byte < 0x20 && !actsInPlainText(byte)) || byte == 0x7F; }

}  // namespace

ControlBytes controlBytesFor(int fd) {
  const char* journal = std::getenv("JOURNAL_STREAM");
  // Asked before the terminal test: a journal stream is a socket, for which tcgetattr fails, and
  // it would end up as AsWritten.
  if (journal != nullptr && isJournalStream(fd, std::string(journal))) return ControlBytes::Journal;
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return ControlBytes::AsWritten;
  // Both flags must be off: a terminal with only its echo turned off still gets Shown.
  const bool screenOfARun = (mode.c_oflag & OPOST) == 0 && (mode.c_lflag & ECHO) == 0;
  return screenOfARun ? ControlBytes::AsWritten : ControlBytes::Shown;
}

std::string withControlBytesShown(std::string_view bytes, GlyphSet glyphs) {
  std::string shown;
  // Only a starting size, as a glyph in UTF-8 takes more than the one byte it replaces.
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (!isControlByte(byte)) {
      shown.push_back(c);
      continue;
    }
    shown += glyphs == GlyphSet::Utf8 ? cp437Utf8(byte) : std::string("?");
  }
  return shown;
}

GlyphSet glyphSetFromEnvironment() { return renderStyleFromEnvironment().glyphs; }

}  // namespace kavelo
