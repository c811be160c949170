// SPDX-License-Identifier: MIT
#pragma once
// A small PNG of one colour, its pixels stored without compression, so
// that whatever shows it shows exactly that colour; every desktop tool
// reads PNG.

#include <cstdint>
#include <string>

namespace kavelo::testing {

namespace png_detail {

inline std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

inline std::string bigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace png_detail

inline std::string onePngOfColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int side = 8) {
  using namespace png_detail;
  std::string pixels;
  for (int row = 0; row < side; ++row) {
    pixels += '\0';  // no filter
    for (int column = 0; column < side; ++column)
      pixels += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
  }
  // A zlib stream of one stored block, and its Adler-32.
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : pixels) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  auto length = static_cast<std::uint16_t>(pixels.size());
  std::string zlib = {'\x78',
                      '\x01',
                      '\x01',
                      static_cast<char>(length & 0xFF),
                      static_cast<char>(length >> 8),
                      static_cast<char>(~length & 0xFF),
                      static_cast<char>((~length >> 8) & 0xFF)};
  zlib += pixels + bigEndian((b << 16) | a);
  std::string header = bigEndian(static_cast<std::uint32_t>(side)) + bigEndian(static_cast<std::uint32_t>(side)) +
                       std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

}  // namespace kavelo::testing
