// SPDX-License-Identifier: MIT
// The commands on symbolic links that lead out of the machine: a link of
// the user's own is followed, one of another user is refused as DOS
// refuses a file it may not open, and nothing at its end is read or
// written.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "interpreter_fixture.h"
#include "support/process_as_user.h"
#include "support/tree_snapshot.h"

namespace kavelo::testing {
namespace {

// Each case puts one link, c:\link, on a fresh machine, aims it at a folder beside the machine's
// root or at a file in it, and carries out one command line through run(). The test body then
// holds the outcome, the output and the state of that folder against the table row. Who owns the
// link decides between following and refusing, so SetUp changes that owner alone. Rows with a link
// of another user need root and are skipped without it. DIR has a test of its own, which searches
// the listing for parts instead of comparing it whole.
enum class Owner { Self, OtherUser };
enum class Linked { File, Folder };

struct LinkedCommandCase {
  const char* name;
  Linked linked;  // c:\link leads to outside\secret.txt, or to outside
  Owner owner;
  const char* line;
  CommandOutcome outcome;
  std::string output;
  bool outsideChanges;
};

// GoogleTest finds this by the type of the parameter and shows the case by its name; otherwise it
// would print the struct as raw bytes.
void PrintTo(const LinkedCommandCase& linkedCase, std::ostream* out) { *out << linkedCase.name; }

const std::string secret = "the user's own text\r\n";

// InterpreterTest is already a ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CommandOnALink : public InterpreterTest, public ::testing::WithParamInterface<LinkedCommandCase> {
 protected:
  void SetUp() override {
    const LinkedCommandCase& linkedCase = GetParam();
    // A skip in SetUp returns from it and keeps the test body from running, so no row is judged on
    // a half-built machine.
    if (linkedCase.owner == Owner::OtherUser && !runningAsRoot()) {
      GTEST_SKIP() << "needs root: only the superuser makes a link of another user";
    }
    machine.writeHostFile(outside / "secret.txt", secret);
    writeOnC("notes.txt", "notes\r\n");
    std::filesystem::path target = linkedCase.linked == Linked::File ? outside / "secret.txt" : outside;
    std::filesystem::create_symlink(target, machine.onC("link"));
    if (linkedCase.owner == Owner::OtherUser) {
      // lchown changes the link itself, where chown would follow it and change the target. The
      // target stays with the user running the test, so a refusal can come only from the owner of
      // the link.
      ASSERT_EQ(::lchown(machine.onC("link").c_str(), nobodyUser, nobodyGroup), 0);
    }
  }

  // Initialised from machine, which exists by then because the base class is constructed first.
  std::filesystem::path outside = machine.root().parent_path() / "outside";
};

TEST_P(CommandOnALink, FollowsOnlyTheUsersOwnLinks) {
  const LinkedCommandCase& linkedCase = GetParam();
  // Taken after SetUp and before the command, so a difference can only be the command's doing.
  const std::vector<std::string> before = treeSnapshot(outside);
  LineResult result = run(linkedCase.line);
  EXPECT_EQ(result.outcome, linkedCase.outcome);
  EXPECT_EQ(result.output, linkedCase.output);
  if (linkedCase.outsideChanges) {
    // The text of notes.txt at the far end shows that the copy went through the link.
    EXPECT_EQ(TemporaryMachine::readHostFile(outside / "secret.txt"), "notes\r\n");
  } else {
    // The whole tree is compared, so a stray new file outside fails the case as well as a changed
    // secret.txt.
    EXPECT_EQ(treeSnapshot(outside), before);
  }
  // A copy that put a new file in the place of the link, instead of writing through it, fails
  // here.
  EXPECT_TRUE(std::filesystem::is_symlink(machine.onC("link")));
}

constexpr CommandOutcome ok = CommandOutcome::Succeeded;
constexpr CommandOutcome failed = CommandOutcome::Failed;
const std::string accessDenied = line("Access denied");
const std::string notCopied = line("        0 file(s) copied");
const std::string copied = line("        1 file(s) copied");

// A refused copy prints two lines, the reason and then the count of 0, while a refused CD reports
// an invalid directory. Copying from the user's own link leaves the outside as it was, since
// copy.txt lands on C:.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOnALink,
    ::testing::Values(
        LinkedCommandCase{"TypeThroughOwnLink", Linked::File, Owner::Self, "type link", ok, secret, false},
        LinkedCommandCase{"TypeThroughOthersLink", Linked::File, Owner::OtherUser, "type link", failed, accessDenied,
                          false},
        LinkedCommandCase{"TypeInOwnLinkedFolder", Linked::Folder, Owner::Self, "type link\\secret.txt", ok, secret,
                          false},
        LinkedCommandCase{"TypeInOthersLinkedFolder", Linked::Folder, Owner::OtherUser, "type link\\secret.txt",
                          failed, accessDenied, false},
        LinkedCommandCase{"CopyFromOwnLink", Linked::File, Owner::Self, "copy link copy.txt", ok, copied, false},
        LinkedCommandCase{"CopyFromOthersLink", Linked::File, Owner::OtherUser, "copy link copy.txt", failed,
                          accessDenied + notCopied, false},
        LinkedCommandCase{"CopyFromOthersLinkedFolder", Linked::Folder, Owner::OtherUser,
                          "copy link\\secret.txt copy.txt", failed, accessDenied + notCopied, false},
        LinkedCommandCase{"CopyOntoOwnLink", Linked::File, Owner::Self, "copy notes.txt link", ok, copied, true},
        LinkedCommandCase{"CopyOntoOthersLink", Linked::File, Owner::OtherUser, "copy notes.txt link", failed,
                          accessDenied + notCopied, false},
        LinkedCommandCase{"CopyIntoOwnLinkedFolder", Linked::Folder, Owner::Self, "copy notes.txt link\\secret.txt",
                          ok, copied, true},
        LinkedCommandCase{"CopyIntoOthersLinkedFolder", Linked::Folder, Owner::OtherUser,
                          "copy notes.txt link\\secret.txt", failed, accessDenied + notCopied, false},
        LinkedCommandCase{"CdIntoOwnLinkedFolder", Linked::Folder, Owner::Self, "cd link", ok, "", false},
        LinkedCommandCase{"CdIntoOthersLinkedFolder", Linked::Folder, Owner::OtherUser, "cd link", failed,
                          line("Invalid directory"), false}),
    [](const ::testing::TestParamInfo<LinkedCommandCase>& param) { return std::string(param.param.name); });

// DIR shows nothing of what stands behind a link of another user: the
// link is left out, as a host entry that has no DOS form is.
TEST_F(InterpreterTest, DirLeavesOutALinkOfAnotherUser) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root: only the superuser makes a link of another user";
  std::filesystem::path outside = machine.root().parent_path() / "outside.txt";
  machine.writeHostFile(outside, "the user's own text\r\n");
  writeOnC("notes.txt", "notes\r\n");
  std::filesystem::create_symlink(outside, machine.onC("mine.txt"));
  std::filesystem::create_symlink(outside, machine.onC("theirs.txt"));
  ASSERT_EQ(::lchown(machine.onC("theirs.txt").c_str(), nobodyUser, nobodyGroup), 0);

  LineResult result = run("dir");
  EXPECT_EQ(result.outcome, CommandOutcome::Succeeded);
  EXPECT_NE(result.output.find("  notes.txt\r\n"), std::string::npos) << result.output;
  // 21 is the size of the text at the link's end, 19 characters with CR and LF, not the size of
  // the link.
  EXPECT_NE(result.output.find("21  mine.txt\r\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("theirs.txt"), std::string::npos) << result.output;
  // notes.txt and mine.txt make 2; the link left out of the listing is left out of the count too.
  EXPECT_NE(result.output.find("        2 file(s)"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kavelo::testing
