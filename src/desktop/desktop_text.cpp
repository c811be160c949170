// SPDX-License-Identifier: MIT
#include "desktop/desktop_text.h"

#include <cstdint>

namespace kavelo {

namespace {

// Writes a path as a file URI and text as a GVariant literal, and reads such a literal back. Both
// writers go byte by byte and share this digit table; the reader decodes numeric escapes through
// hexValue and appendUtf8.
constexpr std::string_view hexDigits = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The lead byte takes the top bits, each later byte six more: 0xE4 gives 0xC3 (0xE4 >> 6 is 3),
// then 0xA4.
void appendUtf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<std::uint32_t> hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    // Setting bit 0x20 lowers A to F and leaves 0 to 9 unchanged, so either case is found.
    std::size_t digit = std::string_view("0123456789abcdef").find(static_cast<char>(c | 0x20));
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string fileUri(const std::filesystem::path& path) {
  std::string uri = "file://";
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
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

std::optional<std::string> gvariantStringValue(std::string_view printed) {
  // Anything before the first quote is skipped; only the same quote character, unescaped, ends the
  // literal.
  std::size_t start = printed.find_first_of("'\"");
  if (start == std::string_view::npos) return std::nullopt;
  const char quote = printed[start];
  std::string text;
  for (std::size_t i = start + 1; i < printed.size(); ++i) {
    char c = printed[i];
    if (c == quote) return text;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == printed.size()) return std::nullopt;
    char escaped = printed[i];
    std::size_t digits = escaped == 'u' ? 4 : escaped == 'U' ? 8 : 0;
    if (digits > 0) {
      std::optional<std::uint32_t> code = hexValue(printed.substr(i + 1, digits));
      // substr shortens at the end of the text, so hexValue may succeed on too few digits; the
      // last one, at i + digits, must exist.
      if (!code || i + digits >= printed.size()) return std::nullopt;
      appendUtf8(text, *code);
      i += digits;
      continue;
    }
    // Pairs of letter and value: t is at 2, so the tab at 3 is taken. A character not found at an
    // even place, such as a quote or backslash, stands for itself.
    constexpr std::string_view named = "n\nt\tr\rb\bf\fv\va\a";
    std::size_t at = named.find(escaped);
    text += at != std::string_view::npos && at % 2 == 0 ? named[at + 1] : escaped;
  }
  // The text ended before the closing quote, so the part read is dropped.
  return std::nullopt;
}

}  // namespace kavelo
