// SPDX-License-Identifier: MIT
#include "platform/host/picture_kinds.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kavelo {

namespace {

using Bytes = std::span<const unsigned char>;

bool startsWith(Bytes bytes, std::string_view prefix, std::size_t at = 0) {
  // Checked first, so bytes too few to hold the prefix give false and nothing past their end is
  // read: "WEBP" at 8 needs 12 bytes.
  if (bytes.size() < at + prefix.size()) return false;
  // Where char is signed, '\xFF' is -1 and would not equal the byte 255 without the cast.
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char want, unsigned char have) { return static_cast<unsigned char>(want) == have; });
}

bool isJpeg(Bytes b) { return startsWith(b, "\xFF\xD8\xFF"); }
bool isPng(Bytes b) { return startsWith(b, "\x89PNG\r\n\x1A\n"); }
bool isGif(Bytes b) { return startsWith(b, "GIF87a") || startsWith(b, "GIF89a"); }
bool isBmp(Bytes b) { return startsWith(b, "BM") && b.size() >= 14; }
// RIFF also holds WAV and AVI; the tag at 8, after the four-byte length, tells them apart.
bool isWebp(Bytes b) { return startsWith(b, "RIFF") && startsWith(b, "WEBP", 8); }

constexpr std::array<std::string_view, 2> jpegExtensions{"jpg", "jpeg"};
constexpr std::array<std::string_view, 1> pngExtensions{"png"};
constexpr std::array<std::string_view, 1> gifExtensions{"gif"};
constexpr std::array<std::string_view, 1> bmpExtensions{"bmp"};
constexpr std::array<std::string_view, 1> webpExtensions{"webp"};

// The spans point into the arrays above, which last as long as the program does.
const std::array<PictureKind, 5> kinds{{
    {"JPEG", jpegExtensions, isJpeg},
    {"PNG", pngExtensions, isPng},
    {"GIF", gifExtensions, isGif},
    {"BMP", bmpExtensions, isBmp},
    {"WebP", webpExtensions, isWebp},
}};

// Only `a` is lowered, so `lower` must come in lower case. The cast matters: tolower is undefined
// for negative values other than EOF.
bool equalsIgnoringCase(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == static_cast<unsigned char>(y);
         });
}

}  // namespace

std::span<const PictureKind> pictureKinds() { return kinds; }

bool hasPictureName(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  // A leading dot marks a hidden file, so ".png" has no extension; "a.b.PNG" gives "PNG".
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = fileName.substr(dot + 1);
  return std::any_of(kinds.begin(), kinds.end(), [&](const PictureKind& kind) {
    return std::any_of(kind.extensions.begin(), kind.extensions.end(),
                       [&](std::string_view known) { return equalsIgnoringCase(extension, known); });
  });
}

// The result points into the table and is never the caller's to free.
const PictureKind* pictureKindOf(Bytes firstBytes) {
  for (const PictureKind& kind : kinds)
    if (kind.startsLikeThis(firstBytes)) return &kind;
  return nullptr;
}

}  // namespace kavelo
