// SPDX-License-Identifier: MIT
// How a command line falls into its parameters: blanks and tabs between
// them, quotes keeping blanks and dropped, and a pair of quotes with
// nothing between them a parameter of its own, the empty one.

#include "interpreter/command_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kavelo {
namespace {

// Tests the helpers that take a command line's words apart: splitParameters cuts the text into
// parameters, isSwitch and isDriveOnly classify a single word, and inCapitals raises letters. The
// first three run over tables of cases, a struct holding the text and the result expected of it;
// the last has a plain test. The functions are called directly, with no machine or interpreter set
// up.
struct ParametersCase {
  const char* text;
  std::vector<std::string> parameters;
};

// GoogleTest finds this by the parameter's type and uses it to name a failing case; the brackets
// make blanks at either end visible.
void PrintTo(const ParametersCase& given, std::ostream* out) { *out << '[' << given.text << ']'; }

class CommandParameters : public ::testing::TestWithParam<ParametersCase> {};

TEST_P(CommandParameters, AreTheWordsBetweenBlanksWithQuotesKeepingTheirs) {
  EXPECT_EQ(splitParameters(GetParam().text), GetParam().parameters) << GetParam().text;
}

// Quotes may open and close inside a word: in my" "pictures\zee.jpg the quoted blank does not
// split, which gives the one parameter "my pictures\zee.jpg". An empty pair counts as a parameter
// only when it stands alone, so "" gives one empty string while a""b gives "ab".
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandParameters,
    ::testing::Values(ParametersCase{"", {}}, ParametersCase{" \t ", {}},
                      ParametersCase{"zee.jpg temp.jpg", {"zee.jpg", "temp.jpg"}},
                      ParametersCase{"\tzee.jpg\t\ttemp.jpg ", {"zee.jpg", "temp.jpg"}},
                      ParametersCase{"\"zee en strand.jpg\" temp.jpg", {"zee en strand.jpg", "temp.jpg"}},
                      ParametersCase{"my\" \"pictures\\zee.jpg", {"my pictures\\zee.jpg"}},
                      ParametersCase{"\"\"", {""}}, ParametersCase{"\"\" temp.jpg", {"", "temp.jpg"}},
                      ParametersCase{"zee.jpg \"\"", {"zee.jpg", ""}}, ParametersCase{"a\"\"b", {"ab"}}));

}  // namespace
}  // namespace kavelo

namespace kavelo {
namespace {

struct WordCase {
  const char* text;
  bool expected;
};

void PrintTo(const WordCase& given, std::ostream* out) { *out << '[' << given.text << ']'; }

class SwitchWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(SwitchWords, AreASlashAndOneLetterPerhapsNegated) {
  EXPECT_EQ(isSwitch(GetParam().text), GetParam().expected);
}

// "@", "[", "`" and "{" are the ASCII neighbours of "A", "Z", "a" and "z", so a letter range one
// too wide at either end fails here. One minus may stand before the letter, not two, and a path
// such as "/windows" is no switch.
INSTANTIATE_TEST_SUITE_P(Words, SwitchWords,
                         ::testing::Values(WordCase{"/b", true}, WordCase{"/A", true}, WordCase{"/z", true},
                                           WordCase{"/Z", true}, WordCase{"/-y", true}, WordCase{"/-Z", true},
                                           WordCase{"/-a", true}, WordCase{"/", false}, WordCase{"/-", false},
                                           WordCase{"/1", false}, WordCase{"/@", false}, WordCase{"/[", false},
                                           WordCase{"/`", false}, WordCase{"/{", false}, WordCase{"/bb", false},
                                           WordCase{"-b", false}, WordCase{"/--b", false},
                                           WordCase{"/windows", false}));

class DriveWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(DriveWords, AreALetterAndAColonAlone) { EXPECT_EQ(isDriveOnly(GetParam().text), GetParam().expected); }

// The same neighbours guard the letter range here. "c:\" is false because a path follows the
// colon, even if it is only the root.
INSTANTIATE_TEST_SUITE_P(Words, DriveWords,
                         ::testing::Values(WordCase{"c:", true}, WordCase{"A:", true}, WordCase{"z:", true},
                                           WordCase{"Z:", true}, WordCase{"@:", false}, WordCase{"[:", false},
                                           WordCase{"`:", false}, WordCase{"{:", false}, WordCase{"1:", false},
                                           WordCase{"c", false}, WordCase{"c:\\", false}, WordCase{"cc", false}));

TEST(CapitalsTest, EveryAsciiLetterAndNothingElseIsCapitalised) {
  EXPECT_EQ(inCapitals("\\windows\\zee en strand"), "\\WINDOWS\\ZEE EN STRAND");
  EXPECT_EQ(inCapitals("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The last two bytes lie above ASCII and must come back unchanged, which a conversion that
  // follows the locale would not ensure.
  EXPECT_EQ(inCapitals("ABCXYZ@[`{~\x84\xE1"), "ABCXYZ@[`{~\x84\xE1");
}

}  // namespace
}  // namespace kavelo
