// SPDX-License-Identifier: MIT
// Users by number, from a passwd file and from getent, as the programs
// read them without the C library's name services.

#include "platform/host/user_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

// Checks how lookUpUser turns a user number into a name and home: from a passwd file first, and
// from a getent program when the file gives no match. Each row puts its passwd text and a small
// script in place of getent into a temporary folder. The script logs its arguments, so a row
// proves both the answer and whether getent was asked. The last test uses the default sources.
constexpr uid_t dana = 4321;

struct LookupCase {
  const char* name;
  const char* passwd;  // nullptr: no passwd file
  const char* getent;  // the stand-in's script body; nullptr: none there
  std::optional<HostUser> expected;
  // Stays false where there is no getent, even if the file had no match, because no script exists
  // to write the log.
  bool getentAsked;
};

const char* const danaOnly = "dana:x:4321:4321:Dana:/home/dana:/bin/sh\n";
const char* const others = "root:x:0:0:root:/root:/bin/bash\nsam:x:1000:1000::/home/sam:/bin/sh\n";
// The home differs from the one in danaOnly, so the result shows which source answered.
const char* const getentKnowsDana = "echo 'dana:*:4321:4321:Dana D:/srv/dana:/bin/bash'\n";

// Among the broken lines, "-dana" carries the number too but is passed over, and "04321" still
// matches as decimal 4321. An answer from getent counts only if its number is the one asked for
// and it exits with 0.
const LookupCase lookupCases[] = {
    {"InTheFileWithoutAskingGetent", danaOnly, getentKnowsDana, HostUser{"dana", "/home/dana"}, false},
    {"AmongOthersInTheFile", "root:x:0:0:root:/root:/bin/bash\ndana:x:4321:100::/home/dana:/bin/sh\n", nullptr,
     HostUser{"dana", "/home/dana"}, false},
    {"ThroughBrokenAndHookLines",
     "broken\nx:x:notanumber:0::/x:/bin/sh\n+::::::\n-dana:x:4321:0::/nis:/bin/sh\ndana:x:04321:0::/home/d:/bin/sh\n",
     nullptr, HostUser{"dana", "/home/d"}, false},
    {"WithCarriageReturnLineEnds", "dana:x:4321:4321::/home/dana:/bin/sh\r\n", nullptr, HostUser{"dana", "/home/dana"},
     false},
    {"WithAnEmptyHome", "dana:x:4321:4321:::\n", nullptr, HostUser{"dana", ""}, false},
    {"FromGetentWhenNotInTheFile", others, getentKnowsDana, HostUser{"dana", "/srv/dana"}, true},
    {"FromGetentWithoutAFile", nullptr, getentKnowsDana, HostUser{"dana", "/srv/dana"}, true},
    {"NotWhenGetentNamesAnotherUser", others, "echo 'eve:x:4322:4322::/home/eve:/bin/sh'\n", std::nullopt, true},
    {"NotWhenGetentKnowsNone", others, "exit 2\n", std::nullopt, true},
    {"NotWhenGetentFailsAfterAnAnswer", others, "echo 'dana:*:4321:4321::/srv/dana:/bin/sh'\nexit 1\n",
     std::nullopt, true},
    {"NotWithoutGetent", others, nullptr, std::nullopt, false},
};

class UserLookupTest : public ::testing::TestWithParam<LookupCase> {
 protected:
  void write(const std::filesystem::path& path, const std::string& text, mode_t mode) const {
    // The unnamed stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }

  TemporaryFolder folder;
};

TEST_P(UserLookupTest, FindsTheUserWhereTheDatabaseHasIt) {
  const LookupCase& c = GetParam();
  UserSources sources;
  sources.passwdFile = folder.path() / "passwd";
  if (c.passwd != nullptr) write(sources.passwdFile, c.passwd, 0644);
  // The stand-in notes each question it is asked, with its arguments.
  const std::filesystem::path asked = folder.path() / "asked";
  const std::filesystem::path getent = folder.path() / "getent";
  if (c.getent != nullptr) {
    // The log line comes before the row's own body, so a script that exits with an error has still
    // noted the question.
    write(getent, "#!/bin/sh\necho \"$@\" >> '" + asked.string() + "'\n" + c.getent, 0755);
  }
  // The first path never exists, so the lookup has to go on to the second.
  sources.getentPrograms = {folder.path() / "missing-getent", getent};

  const std::optional<HostUser> found = lookUpUser(dana, sources);

  EXPECT_EQ(std::filesystem::exists(asked), c.getentAsked);
  if (c.getentAsked) {
    std::ifstream questions(asked);
    std::string question;
    std::getline(questions, question);
    EXPECT_EQ(question, "passwd 4321");
  }
  // Ends the test on a mismatch; past it, a found user means an expected one, so both can be read
  // below.
  ASSERT_EQ(found.has_value(), c.expected.has_value());
  if (!found) return;
  EXPECT_EQ(found->name, c.expected->name);
  EXPECT_EQ(found->home, c.expected->home);
}

INSTANTIATE_TEST_SUITE_P(Sources, UserLookupTest, ::testing::ValuesIn(lookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& tested) { return std::string(tested.param.name); });

// The system's own database knows the superuser, by the file or by getent.
TEST(SystemUserLookupTest, KnowsTheSuperuser) {
  const std::optional<HostUser> root = lookUpUser(0);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->name, "root");
  EXPECT_FALSE(root->home.empty());
}

}  // namespace
}  // namespace kavelo::testing
