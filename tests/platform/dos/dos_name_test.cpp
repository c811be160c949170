// SPDX-License-Identifier: MIT
// How DOS names and words match: every ASCII letter without regard to its
// case, every other byte only itself.

#include "platform/dos/dos_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelo {
namespace {

// Holds lowerAscii and equalsIgnoringCase to the 26 letter pairs, then gives equalsIgnoringCase
// pairs that must differ, and last checks isValidDosName at the edges of what a name may hold. The
// tests share no state, and each table row runs as a test of its own.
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
  // Asked in both orders, because a comparison that stops at the end of one name could take
  // temp.jp for temp.jpg in one order and not in the other.
  EXPECT_FALSE(equalsIgnoringCase(GetParam().a, GetParam().b));
  EXPECT_FALSE(equalsIgnoringCase(GetParam().b, GetParam().a));
}

// The first four pairs lie 20h apart, as A and a do: @ is 40h and the backquote 60h. Folding case
// by that bit alone, without a check for letters, would make them match.
INSTANTIATE_TEST_SUITE_P(Cases, DosNamesThatDiffer,
                         ::testing::Values(NotMatchingCase{"@", "`"}, NotMatchingCase{"[", "{"},
                                           NotMatchingCase{"\\", "|"}, NotMatchingCase{"^", "~"},
                                           NotMatchingCase{"\x8E", "\x84"}, NotMatchingCase{"temp.jpg", "temp.jp"},
                                           NotMatchingCase{"", "a"}));

struct NameCase {
  const char* name;
  // A std::string, so that a name can hold a NUL; as a C string the FirstControl text would end
  // after its a and count as valid.
  std::string text;
  bool valid;
};

void PrintTo(const NameCase& given, std::ostream* out) { *out << given.name; }

class DosNameForm : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosNameForm, IsOneToTwoHundredFiftyFiveBytesWithoutControlsOrReservedBytes) {
  EXPECT_EQ(isValidDosName(GetParam().text), GetParam().valid);
}

// The length turns at 255 against 256 bytes, the controls at 1Fh against the blank, 20h, which is
// valid even alone. One or two dots are refused as a whole name, three are not.
INSTANTIATE_TEST_SUITE_P(
    Names, DosNameForm,
    ::testing::Values(NameCase{"Plain", "temp.jpg", true}, NameCase{"WithBlanksAndHighBytes", "zee en \x84.jpg", true},
                      NameCase{"Dots", "...", true}, NameCase{"Longest", std::string(255, 'a'), true},
                      NameCase{"TooLong", std::string(256, 'a'), false}, NameCase{"Empty", "", false},
                      NameCase{"Dot", ".", false}, NameCase{"DotDot", "..", false},
                      NameCase{"LastControl", "a\x1F", false}, NameCase{"FirstControl", std::string("a\0", 2), false},
                      NameCase{"Quote", "a\"b", false}, NameCase{"Star", "a*", false}, NameCase{"Slash", "a/b", false},
                      NameCase{"Colon", "a:b", false}, NameCase{"Less", "a<b", false}, NameCase{"Greater", "a>b", false},
                      NameCase{"Question", "a?", false}, NameCase{"Backslash", "a\\b", false},
                      NameCase{"Bar", "a|b", false}, NameCase{"Blank", " ", true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kavelo
