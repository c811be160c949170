// SPDX-License-Identifier: MIT
// How DOS names and words match: every ASCII letter without regard to its
// case, every other byte only itself.

#include "platform/dos/dos_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelo {
namespace {

TEST(DosNameTest, EveryAsciiLetterMatchesItsOtherCase) {
  for (char upper = 'A'; upper <= 'Z'; ++upper) {
    const char lower = static_cast<char>(upper - 'A' + 'a');
    EXPECT_EQ(lowerAscii(upper), lower) << upper;
    EXPECT_EQ(lowerAscii(lower), lower) << lower;
    EXPECT_TRUE(equalsIgnoringCase(std::string("x") + upper + ".JPG", std::string("X") + lower + ".jpg")) << upper;
  }
}

struct NotMatchingCase {
  const char* a;
  const char* b;
};

class DosNamesThatDiffer : public ::testing::TestWithParam<NotMatchingCase> {};

// The bytes just before and after the letters, in both halves of ASCII,
// and the bytes past it, are not letters.
TEST_P(DosNamesThatDiffer, DoNotMatch) {
  EXPECT_FALSE(equalsIgnoringCase(GetParam().a, GetParam().b));
  EXPECT_FALSE(equalsIgnoringCase(GetParam().b, GetParam().a));
}

INSTANTIATE_TEST_SUITE_P(Cases, DosNamesThatDiffer,
                         ::testing::Values(NotMatchingCase{"@", "`"}, NotMatchingCase{"[", "{"},
                                           NotMatchingCase{"\\", "|"}, NotMatchingCase{"^", "~"},
                                           NotMatchingCase{"\x8E", "\x84"}, NotMatchingCase{"temp.jpg", "temp.jp"},
                                           NotMatchingCase{"", "a"}));

}  // namespace
}  // namespace kavelo
