// SPDX-License-Identifier: MIT
// COPY onto a destination that is more than a name for a file of its own:
// another name of the source itself, a link that leads nowhere, a file the
// host lets this user replace but not write, an empty name.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "interpreter_fixture.h"
#include "support/tree_snapshot.h"

namespace kavelo::testing {
namespace {

const std::string picture = "\xFF\xD8\xFF\xE0 the sea";
const std::string notCopied = line("        0 file(s) copied");

class CopyDestinationTest : public InterpreterTest {
 protected:
  void SetUp() override {
    writeOnC("WINDOWS/zee.jpg", picture);
    MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");
  }
};

TEST_F(CopyDestinationTest, OntoAHardLinkOfTheSourceIsCopyingOntoItself) {
  ASSERT_EQ(::link(machine.onC("WINDOWS/zee.jpg").c_str(), machine.onC("WINDOWS/temp.jpg").c_str()), 0);
  LineResult refused = run("copy zee.jpg temp.jpg");
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, line("File cannot be copied onto itself") + notCopied);
  struct stat source {};
  struct stat destination {};
  ASSERT_EQ(::stat(machine.onC("WINDOWS/zee.jpg").c_str(), &source), 0);
  ASSERT_EQ(::stat(machine.onC("WINDOWS/temp.jpg").c_str(), &destination), 0);
  EXPECT_EQ(destination.st_ino, source.st_ino) << "the link was replaced by a copy";
}

// temp.jpg is a link whose file is missing: COPY has no file to replace,
// and makes none at the link's end either.
TEST_F(CopyDestinationTest, OntoALinkThatLeadsNowhereMakesNoFileWhereItPoints) {
  machine.makeFolder(machine.onC("ELSEWHERE"));
  std::filesystem::create_symlink(machine.onC("ELSEWHERE/gone.jpg"), machine.onC("WINDOWS/temp.jpg"));
  const std::vector<std::string> before = treeSnapshot(machine.onC(""));
  LineResult refused = run("copy zee.jpg temp.jpg");
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_TRUE(refused.output.ends_with(notCopied)) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(machine.onC("ELSEWHERE/gone.jpg")));
  EXPECT_TRUE(std::filesystem::is_symlink(machine.onC("WINDOWS/temp.jpg")));
  EXPECT_EQ(treeSnapshot(machine.onC("")), before);
}

// As the kernel answers an ordinary user for another user's 0644 file in a
// folder both may write: the folder would let the new contents take the
// file's place, the file itself may not be written.
class FileNotWritable : public HostCalls {
 public:
  explicit FileNotWritable(std::filesystem::path file) : file_(std::move(file)) {}
  int access(const char* path, int mode) override {
    struct stat asked {};
    struct stat kept {};
    if ((mode & W_OK) != 0 && ::stat(path, &asked) == 0 && ::stat(file_.c_str(), &kept) == 0 &&
        asked.st_ino == kept.st_ino && asked.st_dev == kept.st_dev) {
      ++refusals;
      errno = EACCES;
      return -1;
    }
    return HostCalls::access(path, mode);
  }
  int refusals = 0;

 private:
  std::filesystem::path file_;
};

TEST_F(CopyDestinationTest, OntoAFileThisUserMayNotWriteIsAccessDenied) {
  writeOnC("WINDOWS/temp.jpg", "another user's picture");
  FileNotWritable calls(machine.onC("WINDOWS/temp.jpg"));
  LineResult refused = run("copy zee.jpg temp.jpg", calls);
  ASSERT_GT(calls.refusals, 0) << "the host was never asked whether the file may be written";
  EXPECT_EQ(refused.outcome, CommandOutcome::Failed);
  EXPECT_EQ(refused.output, line("Access denied") + notCopied);
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "another user's picture");
}

TEST_F(CopyDestinationTest, EmptyQuotedNameIsAParameterOfItsOwn) {
  writeOnC("WINDOWS/temp.jpg", "old");
  LineResult source = run("copy \"\" temp.jpg");
  LineResult destination = run("copy zee.jpg \"\" temp.jpg");
  EXPECT_EQ(source.outcome, CommandOutcome::Failed);
  EXPECT_EQ(source.output, line("File not found - ") + notCopied);
  EXPECT_EQ(destination.outcome, CommandOutcome::Failed);
  EXPECT_EQ(destination.output, line("Too many parameters"));
  EXPECT_EQ(readOnC("WINDOWS/temp.jpg"), "old");
}

}  // namespace
}  // namespace kavelo::testing
