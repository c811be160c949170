// SPDX-License-Identifier: MIT
// GVariant's serialised form, for the few types a change needs: a string
// is its bytes and a NUL; a variant its value, a NUL and its type; a maybe
// holding a value of variable size that value and a NUL; a dictionary
// entry its key, the value at the next multiple of 8, and the key's end as
// a framing offset; an array of variable-size elements the elements, each
// at a multiple of 8, and the end of each as framing offsets. A container's
// offsets take the fewest bytes (1, 2, 4 or 8) in which its whole size
// fits.

#include "desktop/dconf_change.h"

#include <cstdint>

namespace kavelo {

namespace {

void padTo8(std::string& bytes) {
  while (bytes.size() % 8 != 0) bytes.push_back('\0');
}

std::size_t offsetWidth(std::size_t bodySize, std::size_t offsets) {
  if (bodySize + offsets <= 0xFF) return 1;
  if (bodySize + 2 * offsets <= 0xFFFF) return 2;
  if (bodySize + 4 * offsets <= 0xFFFFFFFFULL) return 4;
  return 8;
}

void appendOffsets(std::string& bytes, const std::vector<std::size_t>& offsets) {
  std::size_t width = offsetWidth(bytes.size(), offsets.size());
  for (std::size_t offset : offsets) {
    for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
  }
}

std::string dictionaryEntry(const std::string& key, const std::string& value) {
  std::string entry = key;
  entry.push_back('\0');
  std::size_t keyEnd = entry.size();
  padTo8(entry);
  entry += value;
  entry.push_back('\0');                // the string's end
  entry += std::string_view("\0s", 2);  // the variant's type
  entry.push_back('\0');                // the maybe holds a value
  appendOffsets(entry, {keyEnd});
  return entry;
}

}  // namespace

std::string dconfChange(const DconfStringKeys& keys) {
  std::string array;
  std::vector<std::size_t> ends;
  for (const auto& [key, value] : keys) {
    padTo8(array);
    array += dictionaryEntry(key, value);
    ends.push_back(array.size());
  }
  appendOffsets(array, ends);
  return array;
}

}  // namespace kavelo
