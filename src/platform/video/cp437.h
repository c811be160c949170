// SPDX-License-Identifier: MIT
#pragma once
// Code page 437, the character set of the PC's text display: every byte is a
// glyph, the control bytes 01h to 1Fh and 7Fh included.

#include <cstdint>
#include <string>

namespace kavelo {

// The Unicode code point of the glyph the display shows for a byte. 00h
// shows as a blank, FFh as a no-break space.
char32_t cp437Glyph(std::uint8_t byte);

// The glyph as UTF-8.
std::string cp437Utf8(std::uint8_t byte);

}  // namespace kavelo
