// SPDX-License-Identifier: MIT
// A DOS name that several host entries match, differing only in case: the
// one that comes first byte by byte is taken, whichever way it is asked
// for and in whatever order the folder lists them.

#include "platform/files/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

TEST(DosPathCaseTest, AmongEntriesThatDifferInCaseTheFirstByteByByteIsTaken) {
  testing::TemporaryMachine files;
  // The first is made neither first nor last, so that no listing order
  // gives it by chance.
  const std::vector<std::string> made = {"molens.jpg", "Molens.jpg", "MOLENS.JPG", "molens.JPG",
                                         "Molens.JPG", "MOLENS.jpg", "mOlEnS.jpg"};
  for (const std::string& name : made) files.writeHostFile(files.onC("windows/" + name), name);
  const MachineState state;
  for (const char* asked : {"c:\\windows\\MOLENS.Jpg", "c:\\windows\\molenS.jpg", "c:\\WINDOWS\\moLens.JPG"}) {
    SCOPED_TRACE(asked);
    DosResult<ResolvedPath> resolved = resolveDosPath(files.machine(), state, asked);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value.hostPath.filename(), "MOLENS.JPG");
  }
}

}  // namespace
}  // namespace kavelo
