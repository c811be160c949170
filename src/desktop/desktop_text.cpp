// SPDX-License-Identifier: MIT
#include "desktop/desktop_text.h"

namespace kavelo {

namespace {

// Writes a path or text byte by byte into the quoted forms that desktop settings take, with both
// functions drawing their hex digits from this table.
constexpr std::string_view hexDigits = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string fileUri(const std::filesystem::path& path) {
  std::string uri = "file://";
  // The byte must be unsigned: as a negative char, 0xC3 would index outside hexDigits. Here it
  // gives C and 3.
  for (unsigned char c : path.native()) {
    if (isUnreserved(c) || c == '/') {
      uri += static_cast<char>(c);
      continue;
    }
    uri += '%';
    uri += hexDigits[c >> 4];
    uri += hexDigits[c & 0x0F];
  }
  return uri;
}

std::string gvariantString(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      literal += "\\u00";
      literal += hexDigits[byte >> 4];
      literal += hexDigits[byte & 0x0F];
    } else {
      literal += c;
    }
  }
  literal += '\'';
  return literal;
}

}  // namespace kavelo
