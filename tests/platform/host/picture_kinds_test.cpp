// SPDX-License-Identifier: MIT
#include "platform/host/picture_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo {
namespace {

// Checks two independent ways to recognise a picture: hasPictureName looks only at a file name,
// and pictureKindOf only at the first bytes of the content. No file is opened; names and bytes are
// given in the tables.
TEST(PictureKindsTest, NamesArePicturesByTheirExtensionWhateverItsCase) {
  struct Case {
    const char* name;
    bool picture;
  };
  // Only the last extension counts, so "a.jpg.txt" is no picture, and a name must stand before the
  // dot, so ".jpg" is none either.
  for (const Case& c : std::vector<Case>{{"a.jpg", true},
                                         {"IMG_0001.JPG", true},
                                         {"zee en strand.Jpeg", true},
                                         {"x.png", true},
                                         {"x.GIF", true},
                                         {"x.bmp", true},
                                         {"x.WebP", true},
                                         {"notes.txt", false},
                                         {"jpg", false},
                                         {".jpg", false},
                                         {"a.jpg.txt", false},
                                         {"a.jp", false},
                                         {"a.", false},
                                         {"", false}})
    EXPECT_EQ(hasPictureName(c.name), c.picture) << c.name;
}

TEST(PictureKindsTest, FirstBytesTellTheKindOrNone) {
  struct Case {
    std::string bytes;
    const char* kind;  // nullptr: not a picture
  };
  // Rows with an explicit length keep their zero bytes. The PNG row ends at its first zero, so its
  // eight signature bytes alone must do. RIFF is shared with WAVE sound, so the kind after the
  // size decides.
  const std::vector<Case> cases{
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "JPEG"},
      {"\x89PNG\r\n\x1A\n\0\0\0\x0D", "PNG"},
      {"GIF89a\x01", "GIF"},
      {"GIF87a\x01", "GIF"},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14), "BMP"},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "WebP"},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), nullptr},
      {"BM", nullptr},
      {"\xFF\xD8", nullptr},
      {"hello, world", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    const PictureKind* kind = pictureKindOf(bytes);
    if (c.kind == nullptr) {
      EXPECT_EQ(kind, nullptr) << c.bytes;
    } else {
      // Stops here on null, since the next line reads through the pointer.
      ASSERT_NE(kind, nullptr) << c.kind;
      EXPECT_EQ(kind->name, c.kind);
    }
  }
}

}  // namespace
}  // namespace kavelo
