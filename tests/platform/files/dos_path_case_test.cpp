// SPDX-License-Identifier: MIT
// A DOS name that several host entries match, differing only in case: the
// spelling asked for where it is there, else the name in lower case, else
// the one that comes first byte by byte, in whatever order the folder
// lists them.

#include "platform/files/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

TEST(DosPathCaseTest, AmongEntriesThatDifferInCaseTheLowerCaseThenTheFirstByteByByteIsTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> made;
    std::string expected;
  };
  // The one expected is made neither first nor last, so that no listing
  // order gives it by chance.
  const std::vector<Case> cases = {
      {"the lower-case spelling is there",
       {"Molens.jpg", "MOLENS.JPG", "molens.jpg", "molens.JPG", "Molens.JPG", "MOLENS.jpg", "mOlEnS.jpg"},
       "molens.jpg"},
      {"no lower-case spelling",
       {"Molens.jpg", "molens.JPG", "MOLENS.JPG", "Molens.JPG", "MOLENS.jpg", "mOlEnS.jpg"},
       "MOLENS.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryMachine files;
    for (const std::string& name : c.made) files.writeHostFile(files.onC("windows/" + name), name);
    const MachineState state;
    // None of these spellings is there as asked.
    for (const char* asked : {"c:\\windows\\MOLENS.Jpg", "c:\\windows\\molenS.jpg", "c:\\WINDOWS\\moLens.JPG"}) {
      SCOPED_TRACE(asked);
      DosResult<ResolvedPath> resolved = resolveDosPath(files.machine(), state, asked);
      ASSERT_TRUE(resolved.ok());
      EXPECT_EQ(resolved.value.hostPath.filename(), c.expected);
    }
  }
}

}  // namespace
}  // namespace kavelo
