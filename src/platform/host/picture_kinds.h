// SPDX-License-Identifier: MIT
#pragma once
// What counts as a picture on the host side: the one table behind both the
// list of a folder's pictures (judged by a file's name) and the check of
// what may be handed to a desktop (judged by a file's first bytes), so the
// two can never disagree on which kinds there are.

#include <cstddef>
#include <span>
#include <string_view>

namespace kavelo {

struct PictureKind {
  std::string_view name;                       // "JPEG"
  std::span<const std::string_view> extensions;  // without the dot, lower case
  bool (*startsLikeThis)(std::span<const unsigned char> firstBytes);
};

std::span<const PictureKind> pictureKinds();

// The most bytes of a file's start that any kind needs to be told apart.
inline constexpr std::size_t pictureSignatureLength = 12;

// Whether a file name ends in the extension of a picture kind, whatever the
// case of its letters ("IMG_0001.JPG" is one, "notes.txt" and "jpg" are not).
bool hasPictureName(std::string_view fileName);

// The kind that a file starting with these bytes is, or nullptr.
const PictureKind* pictureKindOf(std::span<const unsigned char> firstBytes);

}  // namespace kavelo
