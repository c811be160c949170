// SPDX-License-Identifier: MIT
#pragma once
// Plain text written to a terminal of the host. A terminal acts on the
// control bytes it is sent (ESC begins sequences that set its window's
// title, clear it, move its cursor), and text from a list or a file may
// hold any byte. On such a terminal each control byte is shown as its code
// page 437 glyph, as the PC's screen showed it, and only those that plain
// text is made of act: CR, LF, BS, TAB and BEL. A file or a pipe gets every
// byte as it was written.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/video/terminal_renderer.h"

namespace kavelo {

// Journal: systemd's journal, which gets the text as lines (journal_stream.h).
enum class ControlBytes : std::uint8_t { AsWritten, Shown, Journal };

// What text written to fd needs: Journal for systemd's journal, Shown for
// a terminal, AsWritten for anything else and for the screen of a run.
// That is a pseudo-terminal that passes its output on untouched and
// echoes nothing, and the run shows every byte that comes through it as
// its glyph itself.
ControlBytes controlBytesFor(int fd);

// The bytes with every control byte but CR, LF, BS, TAB and BEL, and 7Fh,
// as its glyph: in UTF-8, or as "?" where the glyphs are plain ASCII.
std::string withControlBytesShown(std::string_view bytes, GlyphSet glyphs);

// The glyphs the locale of the environment can show, as the screen's
// renderer takes them.
GlyphSet glyphSetFromEnvironment();

}  // namespace kavelo
