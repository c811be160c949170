// SPDX-License-Identifier: MIT
// sway: `swaymsg output * bg PATH fill` for every output of the sway that
// runs. swaymsg joins its arguments into one command line, which sway
// splits at blanks outside quotes and then puts the path through its own
// word expansion, where $, quotes, backslashes and the like would mean
// something. A path of plain bytes goes in double quotes; any other is
// refused rather than have sway read it as something else.

#include <string>

#include "desktop/desktop_tellers.h"

namespace kavelo {

namespace {

bool isPlainForSway(unsigned char c) {
  if (c >= 0x80) return true;  // the bytes of UTF-8 letters
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  for (char allowed : std::string_view(" /._-+@%=~")) {
    if (c == static_cast<unsigned char>(allowed)) return true;
  }
  return false;
}

}  // namespace

void tellSway(const std::filesystem::path& picture, ToolSteps& steps) {
  const std::string& path = picture.native();
  for (unsigned char c : path) {
    if (!isPlainForSway(c)) {
      std::string shown = c > 0x20 && c < 0x7F ? "'" + std::string(1, static_cast<char>(c)) + "'"
                                               : "byte " + std::to_string(c);
      steps.report("swaymsg cannot be given a path with " + shown + " in it");
      return;
    }
  }
  steps.run({"swaymsg", "output", "*", "bg", "\"" + path + "\"", "fill"});
}

}  // namespace kavelo
