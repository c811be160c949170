// SPDX-License-Identifier: MIT
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/desktop_machine.h"
#include "support/process.h"

namespace kavelo::testing {

namespace {

// The caller makes sure that four bytes from `at` exist. The cast to unsigned char keeps a byte of
// 0x80 or more from being sign-extended over the bytes shifted in before it.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Scales the masked bits to 0..255 by the mask's own highest value: under mask 0xF800 a field of
// 16 gives 16 * 255 / 31 = 131. A zero mask has to leave first, as the loop below looks for a set
// bit.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1U) == 0) ++shift;
  std::uint32_t value = (pixel & mask) >> shift;
  std::uint32_t top = mask >> shift;
  return static_cast<std::uint8_t>(value * 255U / top);
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  std::filesystem::path server = hostProgram("Xvfb");
  if (server.empty()) return;
  int ends[2];
  if (::pipe(ends) != 0) return;
  pid_t child = ::fork();
  if (child == 0) {
    // The server writes its display number on descriptor 3 once it is ready.
    ::dup2(ends[1], 3);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // -noreset: the root window keeps its background when the last client
    // (the tool that set it) goes.
    ::execl(server.c_str(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  pid_ = child;
  std::string number;
  // Ends at the newline, at end of file or after 20 s without a byte. End of file can come only
  // because the parent has closed its own write end; it is how a failed exec shows, leaving the
  // number empty.
  for (;;) {
    pollfd ready{ends[0], POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) break;
    char c = 0;
    if (::read(ends[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(ends[0]);
  if (!number.empty()) display_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // With a pid of -1, kill would signal every process this one may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::optional<Colour> VirtualDisplay::rootColour(int x, int y) const {
  std::filesystem::path xwd = hostProgram("xwd");
  if (xwd.empty() || display_.empty()) return std::nullopt;
  return colourInXwd(runProcess(xwd.string(), {{"-root", "-silent", "-display", display_}, {}, ""}).output, x, y);
}

std::optional<Colour> VirtualDisplay::colourInXwd(const std::string& image, int x, int y) {
  // The XWD header: 25 big-endian words, then the window's name.
  if (image.size() < 100) return std::nullopt;
  std::uint32_t headerSize = bigEndian(image, 0), width = bigEndian(image, 16), height = bigEndian(image, 20);
  std::uint32_t byteOrder = bigEndian(image, 28), bitsPerPixel = bigEndian(image, 44);
  std::uint32_t bytesPerLine = bigEndian(image, 48), colours = bigEndian(image, 76);
  std::uint32_t redMask = bigEndian(image, 56), greenMask = bigEndian(image, 60), blueMask = bigEndian(image, 64);
  if (bitsPerPixel != 32 || x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width ||
      static_cast<std::uint32_t>(y) >= height)
    return std::nullopt;
  // The pixels follow the header and a colour table of 12 bytes an entry. With a header of 104,
  // 256 colours and 256 bytes a line, the point (2, 1) is at 104 + 3072 + 256 + 8 = 3440.
  std::size_t at = headerSize + colours * 12 + static_cast<std::size_t>(y) * bytesPerLine + x * 4U;
  // A picture cut short gives no colour.
  if (at + 4 > image.size()) return std::nullopt;
  std::uint32_t pixel = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + i]));
    pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (3 - i));  // 0: least significant byte first
  }
  return Colour{channel(pixel, redMask), channel(pixel, greenMask), channel(pixel, blueMask)};
}

}  // namespace kavelo::testing
