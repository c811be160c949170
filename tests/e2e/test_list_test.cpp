// SPDX-License-Identifier: MIT
// ctest learns the tests from each test program's list of them, a line a
// test, which CMake reads as a list: a line that ends in a backslash (a
// parameter shown as a DOS path, say) takes the next line into it, and the
// tests on those lines are run under other names or not at all.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/process.h"

namespace kavelo {
namespace {

TEST(TestListTest, NoLineOfEitherTestProgramsListEndsInABackslash) {
  for (const char* program : {"/proc/self/exe", KAVELO_UNIT_TESTS_BINARY}) {
    SCOPED_TRACE(program);
    testing::ProcessResult listed = testing::runProcess(program, {{"--gtest_list_tests"}, {}, ""});
    ASSERT_EQ(listed.exitStatus, 0);
    // Both programs hold this one.
    ASSERT_NE(listed.output.find("\nNoDesktopSessionTest.\n"), std::string::npos) << listed.output;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) EXPECT_FALSE(line.ends_with('\\')) << line;
  }
}

}  // namespace
}  // namespace kavelo
