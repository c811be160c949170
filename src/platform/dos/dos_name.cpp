// SPDX-License-Identifier: MIT
#include "platform/dos/dos_name.h"

namespace kavelo {

namespace {

// Checks single parts of a path and compares names byte by byte, independent of the host's locale.
constexpr std::size_t longestName = 255;
constexpr std::string_view forbiddenBytes = "\"*/:<>?\\|";

}  // namespace

bool isValidDosName(std::string_view name) {
  if (name.empty() || name.size() > longestName || name == "." || name == "..") return false;
  for (char c : name) {
    // Without the cast, bytes from 80h up would be negative where char is signed and be refused as
    // control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || forbiddenBytes.find(c) != std::string_view::npos) return false;
  }
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths let one index serve both views.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace kavelo
