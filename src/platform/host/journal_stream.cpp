// SPDX-License-Identifier: MIT
#include "platform/host/journal_stream.h"

#include <sys/stat.h>

#include <charconv>

namespace kavelo {

// Matches the device and inode numbers parsed from the variable against what fstat reports for the
// descriptor, and separately filters text for the journal, remembering between calls only whether
// the current line has text.
bool isJournalStream(int fd, const std::optional<std::string>& journalStream) {
  if (!journalStream) return false;
  const std::string& value = *journalStream;
  std::size_t colon = value.find(':');
  if (colon == std::string::npos) return false;
  unsigned long long device = 0, inode = 0;
  auto [deviceEnd, deviceError] = std::from_chars(value.data(), value.data() + colon, device);
  auto [inodeEnd, inodeError] = std::from_chars(value.data() + colon + 1, value.data() + value.size(), inode);
  // Each number must fill its whole side of the colon: "8:12x" or "8:" gives false.
  if (deviceError != std::errc() || deviceEnd != value.data() + colon || inodeError != std::errc() ||
      inodeEnd != value.data() + value.size())
    return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

// "a\r" then "\nb" gives "a\n" then "b", so a CR LF split between pieces ends one line.
std::string JournalLines::feed(std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, UTF-8 bytes would otherwise compare below 0x20 and be dropped.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      if (lineHasText_) lines += '\n';
      lineHasText_ = false;
      continue;
    }
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) continue;
    lines += c;
    lineHasText_ = true;
  }
  return lines;
}

}  // namespace kavelo
