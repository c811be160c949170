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

struct ParametersCase {
  const char* text;
  std::vector<std::string> parameters;
};

void PrintTo(const ParametersCase& given, std::ostream* out) { *out << '[' << given.text << ']'; }

class CommandParameters : public ::testing::TestWithParam<ParametersCase> {};

TEST_P(CommandParameters, AreTheWordsBetweenBlanksWithQuotesKeepingTheirs) {
  EXPECT_EQ(splitParameters(GetParam().text), GetParam().parameters) << GetParam().text;
}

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
