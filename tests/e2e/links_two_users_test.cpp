// SPDX-License-Identifier: MIT
// The built kavelo on a machine folder in which another user has put
// symbolic links to files of the user who runs it: a link is followed only
// when it belongs to that user (or to root), so another user's link reads
// and writes nothing at its end, while the same link of the user's own
// works as it always did. Two users are needed: the superuser makes the
// links of either and runs the program as either.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process_as_user.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/tree_snapshot.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

// A user who owns nothing, besides nobody.
constexpr uid_t strangerUser = 65533;
constexpr gid_t strangerGroup = 65533;

enum class Runner { Root, Nobody };
enum class LinkOwner { OtherUser, Runner };
enum class LinkAt { Picture, TempJpg, List, DriveFolder, FolderOnThePath, Interpreter };

struct LinkCase {
  const char* name;
  Runner runner;
  LinkAt at;
  LinkOwner owner;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) { *out << linkCase.name; }

uid_t runnerUser(Runner runner) { return runner == Runner::Root ? 0 : testing::nobodyUser; }
gid_t runnerGroup(Runner runner) { return runner == Runner::Root ? 0 : testing::nobodyGroup; }
// The one whose links are not to be followed: never root, never the runner.
uid_t otherUser(Runner runner) { return runner == Runner::Root ? testing::nobodyUser : strangerUser; }
gid_t otherGroup(Runner runner) { return runner == Runner::Root ? testing::nobodyGroup : strangerGroup; }

const std::string pictureOfTheMachine = testing::pictureBytes("pic.jpg");
const std::string secretPicture = "the runner's own picture, for nobody else to see\n";
const std::string wallpaper = "the runner's wallpaper\n";
const std::string listOutside = "pic.jpg\r\n";

void chownTree(const std::filesystem::path& root, uid_t user, gid_t group, mode_t folders, mode_t files) {
  ASSERT_EQ(::chown(root.c_str(), user, group), 0);
  ASSERT_EQ(::chmod(root.c_str(), folders), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
    if (entry.is_symlink()) continue;
    ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? folders : files), 0) << entry.path();
  }
}

class LinksOfTwoUsers : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    if (!testing::runningAsRoot())
      GTEST_SKIP() << "needs root: only the superuser makes links of two users and runs as either";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const LinkCase& linkCase = GetParam();
    std::string command = KAVELO_COMMAND_BINARY;
    program = KAVELO_BINARY;
    if (linkCase.runner == Runner::Nobody) {
      std::filesystem::path bin = folder.path() / "bin";
      program = testing::copyThatUserCanRun(KAVELO_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
      command = testing::copyThatUserCanRun(KAVELO_COMMAND_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
      if (program.empty() || command.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path();
    }
    std::filesystem::remove(machine.onC("COMMAND.COM"));
    std::filesystem::create_symlink(command, machine.onC("COMMAND.COM"));
    placeTheLink(linkCase);
    // Root's machine is root's own; nobody's is shared, and belongs to the
    // other user, who may write in it as nobody may.
    if (linkCase.runner == Runner::Root) {
      chownTree(machine.root(), 0, 0, 0755, 0644);
    } else {
      chownTree(machine.root(), strangerUser, strangerGroup, 0777, 0666);
    }
    // Outside the machine, the runner's own files, for the runner alone.
    chownTree(outside, runnerUser(linkCase.runner), runnerGroup(linkCase.runner), 0700, 0600);
    const uid_t linkOwner =
        linkCase.owner == LinkOwner::Runner ? runnerUser(linkCase.runner) : otherUser(linkCase.runner);
    const gid_t linkGroup =
        linkCase.owner == LinkOwner::Runner ? runnerGroup(linkCase.runner) : otherGroup(linkCase.runner);
    // The interpreter's link is root's, unless it is the case's link.
    ASSERT_EQ(::lchown(machine.onC("COMMAND.COM").c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(link.c_str(), linkOwner, linkGroup), 0);
  }

  // The machine's list names pic.jpg only, so the run always picks it; the
  // one link of the case leads out of the machine.
  void placeTheLink(const LinkCase& linkCase) {
    machine.setList(std::vector<std::string>{"pic.jpg"});
    std::filesystem::create_directories(outside);
    auto write = [](const std::filesystem::path& path, const std::string& bytes) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
    };
    write(machine.onC("windows/pic.jpg"), pictureOfTheMachine);
    switch (linkCase.at) {
      case LinkAt::Picture:
        write(outside / "secret.jpg", secretPicture);
        std::filesystem::remove(machine.onC("windows/pic.jpg"));
        link = machine.onC("windows/pic.jpg");
        std::filesystem::create_symlink(outside / "secret.jpg", link);
        break;
      case LinkAt::TempJpg:
        write(outside / "wallpaper.jpg", wallpaper);
        link = machine.onC("windows/temp.jpg");
        std::filesystem::create_symlink(outside / "wallpaper.jpg", link);
        break;
      case LinkAt::List:
        write(outside / "list.lst", listOutside);
        std::filesystem::remove(machine.onC("backgrnd.lst"));
        link = machine.onC("backgrnd.lst");
        std::filesystem::create_symlink(outside / "list.lst", link);
        break;
      case LinkAt::DriveFolder:
        std::filesystem::rename(machine.onC(""), outside / "drive-c");
        link = machine.root() / "c";
        std::filesystem::create_symlink(outside / "drive-c", link);
        break;
      case LinkAt::FolderOnThePath:
        std::filesystem::rename(machine.onC("windows"), outside / "windows");
        link = machine.onC("windows");
        std::filesystem::create_symlink(outside / "windows", link);
        break;
      case LinkAt::Interpreter:
        link = machine.onC("COMMAND.COM");
        break;
    }
  }

  ProcessResult run() const {
    testing::ProcessOptions options{{}, {"COMSPEC", "NO87", machine.setting()}, ""};
    if (GetParam().runner == Runner::Root) return testing::runProcess(program, options);
    return testing::runProcessAsUser(program, options, testing::nobodyUser, testing::nobodyGroup);
  }

  static bool says(const ProcessResult& result, const std::string& line) {
    return result.output.find("\r\n" + line + "\r\n") != std::string::npos;
  }

  testing::TemporaryFolder folder{testing::Reach::AnyUser};
  SampleMachine machine{folder.path() / "machine"};
  std::filesystem::path outside = folder.path() / "outside";
  std::filesystem::path link;
  std::string program;
};

TEST_P(LinksOfTwoUsers, AreFollowedOnlyWhenTheyAreTheRunnersOwn) {
  const LinkCase& linkCase = GetParam();
  const std::vector<std::string> before = testing::treeSnapshot(outside);
  ProcessResult result = run();
  ASSERT_NE(result.exitStatus, 126) << "the program did not start as the runner";
  const std::vector<std::string> after = testing::treeSnapshot(outside);
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link itself stays as it is";
  const std::filesystem::path windows = machine.onC("windows");

  if (linkCase.owner == LinkOwner::OtherUser) {
    // Nothing at the link's end is read or written, and the run says so as
    // DOS says it of a file it may not open.
    EXPECT_EQ(after, before);
    switch (linkCase.at) {
      case LinkAt::Picture:
      case LinkAt::TempJpg:
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_TRUE(says(result, "Access denied")) << result.output;
        EXPECT_TRUE(says(result, "        0 file(s) copied")) << result.output;
        if (linkCase.at == LinkAt::Picture) {
          EXPECT_FALSE(std::filesystem::exists(windows / "temp.jpg"));
        }
        break;
      case LinkAt::List:
      case LinkAt::DriveFolder:
        EXPECT_EQ(result.exitStatus, 75) << result.output;
        EXPECT_NE(result.output.find("\r\nPath/File access error in "), std::string::npos) << result.output;
        break;
      case LinkAt::FolderOnThePath:
        // CD refuses the folder; COPY then looks for the picture in C:\.
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_TRUE(says(result, "Invalid directory")) << result.output;
        EXPECT_TRUE(says(result, "File not found - pic.jpg")) << result.output;
        break;
      case LinkAt::Interpreter:
        // As without an interpreter: nothing is started.
        EXPECT_EQ(result.exitStatus, 5) << result.output;
        EXPECT_NE(result.output.find("\r\nIllegal function call in "), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(windows / "temp.jpg"));
        break;
    }
    return;
  }

  // The runner's own link works as any link did: the picture is copied
  // through it, or to its end.
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(says(result, "        1 file(s) copied")) << result.output;
  switch (linkCase.at) {
    case LinkAt::Picture:
      EXPECT_EQ(after, before);
      EXPECT_EQ(machine.read(windows / "temp.jpg"), secretPicture);
      break;
    case LinkAt::TempJpg:
      EXPECT_EQ(machine.read(outside / "wallpaper.jpg"), pictureOfTheMachine);
      break;
    case LinkAt::List:
      EXPECT_EQ(machine.read(outside / "list.lst"), listOutside);
      EXPECT_EQ(machine.read(windows / "temp.jpg"), pictureOfTheMachine);
      break;
    case LinkAt::DriveFolder:
      EXPECT_EQ(machine.read(outside / "drive-c/windows/temp.jpg"), pictureOfTheMachine);
      break;
    case LinkAt::FolderOnThePath:
      EXPECT_EQ(machine.read(outside / "windows/temp.jpg"), pictureOfTheMachine);
      break;
    case LinkAt::Interpreter:
      EXPECT_EQ(machine.read(windows / "temp.jpg"), pictureOfTheMachine);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksOfTwoUsers,
    ::testing::Values(
        LinkCase{"RootRefusesNobodysLinkToAPicture", Runner::Root, LinkAt::Picture, LinkOwner::OtherUser},
        LinkCase{"RootRefusesNobodysLinkAsTempJpg", Runner::Root, LinkAt::TempJpg, LinkOwner::OtherUser},
        LinkCase{"RootRefusesNobodysLinkAsTheList", Runner::Root, LinkAt::List, LinkOwner::OtherUser},
        LinkCase{"RootRefusesNobodysLinkAsTheDriveFolder", Runner::Root, LinkAt::DriveFolder, LinkOwner::OtherUser},
        LinkCase{"RootRefusesNobodysLinkAsAFolderOnThePath", Runner::Root, LinkAt::FolderOnThePath,
                 LinkOwner::OtherUser},
        LinkCase{"RootRefusesNobodysLinkAsTheInterpreter", Runner::Root, LinkAt::Interpreter, LinkOwner::OtherUser},
        LinkCase{"RootFollowsItsOwnLinkToAPicture", Runner::Root, LinkAt::Picture, LinkOwner::Runner},
        LinkCase{"RootFollowsItsOwnLinkAsTempJpg", Runner::Root, LinkAt::TempJpg, LinkOwner::Runner},
        LinkCase{"RootFollowsItsOwnLinkAsTheList", Runner::Root, LinkAt::List, LinkOwner::Runner},
        LinkCase{"RootFollowsItsOwnLinkAsTheDriveFolder", Runner::Root, LinkAt::DriveFolder, LinkOwner::Runner},
        LinkCase{"RootFollowsItsOwnLinkAsAFolderOnThePath", Runner::Root, LinkAt::FolderOnThePath,
                 LinkOwner::Runner},
        LinkCase{"NobodyRefusesAnotherUsersLinkToAPicture", Runner::Nobody, LinkAt::Picture, LinkOwner::OtherUser},
        LinkCase{"NobodyRefusesAnotherUsersLinkAsTempJpg", Runner::Nobody, LinkAt::TempJpg, LinkOwner::OtherUser},
        LinkCase{"NobodyRefusesAnotherUsersLinkAsTheList", Runner::Nobody, LinkAt::List, LinkOwner::OtherUser},
        LinkCase{"NobodyRefusesAnotherUsersLinkAsTheDriveFolder", Runner::Nobody, LinkAt::DriveFolder,
                 LinkOwner::OtherUser},
        LinkCase{"NobodyRefusesAnotherUsersLinkAsAFolderOnThePath", Runner::Nobody, LinkAt::FolderOnThePath,
                 LinkOwner::OtherUser},
        LinkCase{"NobodyRefusesAnotherUsersLinkAsTheInterpreter", Runner::Nobody, LinkAt::Interpreter,
                 LinkOwner::OtherUser},
        LinkCase{"NobodyFollowsItsOwnLinkToAPicture", Runner::Nobody, LinkAt::Picture, LinkOwner::Runner},
        LinkCase{"NobodyFollowsItsOwnLinkAsTempJpg", Runner::Nobody, LinkAt::TempJpg, LinkOwner::Runner},
        LinkCase{"NobodyFollowsItsOwnLinkAsTheList", Runner::Nobody, LinkAt::List, LinkOwner::Runner},
        LinkCase{"NobodyFollowsItsOwnLinkAsTheDriveFolder", Runner::Nobody, LinkAt::DriveFolder, LinkOwner::Runner},
        LinkCase{"NobodyFollowsItsOwnLinkAsAFolderOnThePath", Runner::Nobody, LinkAt::FolderOnThePath,
                 LinkOwner::Runner},
        LinkCase{"NobodyFollowsItsOwnLinkAsTheInterpreter", Runner::Nobody, LinkAt::Interpreter, LinkOwner::Runner}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// A COMMAND.COM put in a shared machine folder is run only when it is the
// runner's own or root's: another user who may write in the folder does
// not choose what its users run, root least of all. The interpreter of the
// case is a script that notes that it ran, then carries out the command.
enum class FileOwner { Runner, Root, OtherUser };

struct InterpreterCase {
  const char* name;
  Runner runner;
  FileOwner owner;
};

void PrintTo(const InterpreterCase& interpreterCase, std::ostream* out) { *out << interpreterCase.name; }

class InterpreterOfTwoUsers : public ::testing::TestWithParam<InterpreterCase> {
 protected:
  void SetUp() override {
    if (!testing::runningAsRoot()) GTEST_SKIP() << "files of two users, and a run as either, need the superuser";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    std::string command = KAVELO_COMMAND_BINARY;
    program = KAVELO_BINARY;
    if (GetParam().runner == Runner::Nobody) {
      std::filesystem::path bin = folder.path() / "bin";
      program = testing::copyThatUserCanRun(KAVELO_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
      command = testing::copyThatUserCanRun(KAVELO_COMMAND_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
      if (program.empty() || command.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path();
    }
    machine.setList(std::vector<std::string>{"pic.jpg"});
    std::ofstream(machine.onC("windows/pic.jpg"), std::ios::binary) << pictureOfTheMachine;
    std::filesystem::remove(machine.onC("COMMAND.COM"));
    std::ofstream(machine.onC("COMMAND.COM")) << "#!/bin/sh\necho ran > " << marker.string() << "\nexec " << command
                                             << " \"$@\"\n";
    // A shared folder of root's, in which everyone may write.
    chownTree(machine.root(), 0, testing::nobodyGroup, 02777, 0666);
    ASSERT_EQ(::chmod(machine.onC("COMMAND.COM").c_str(), 0755), 0);
    const uid_t owner = GetParam().owner == FileOwner::Root     ? 0
                        : GetParam().owner == FileOwner::Runner ? runnerUser(GetParam().runner)
                                                                : otherUser(GetParam().runner);
    ASSERT_EQ(::chown(machine.onC("COMMAND.COM").c_str(), owner, testing::nobodyGroup), 0);
    std::filesystem::create_directories(marker.parent_path());
    ASSERT_EQ(::chmod(marker.parent_path().c_str(), 0777), 0);
  }

  ProcessResult run() const {
    testing::ProcessOptions options{{}, {"COMSPEC", "NO87", machine.setting()}, "", testing::ErrorStream::Captured};
    if (GetParam().runner == Runner::Root) return testing::runProcess(program, options);
    return testing::runProcessAsUser(program, options, testing::nobodyUser, testing::nobodyGroup);
  }

  testing::TemporaryFolder folder;
  SampleMachine machine{folder.path() / "machine"};
  std::filesystem::path marker = folder.path() / "outside" / "interpreter-ran";
  std::string program;
};

TEST_P(InterpreterOfTwoUsers, IsStartedOnlyWhenItIsTheRunnersOwnOrRoots) {
  ProcessResult result = run();
  ASSERT_NE(result.exitStatus, 126) << "the program did not start as the runner";
  if (GetParam().owner != FileOwner::OtherUser) {
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errorOutput;
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), pictureOfTheMachine);
    return;
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "another user's interpreter ran";
  // As without an interpreter, and one line that says why.
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("\r\nIllegal function call in "), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(machine.onC("windows/temp.jpg")));
  EXPECT_NE(result.errorOutput.find("kavelo: the interpreter " + machine.onC("COMMAND.COM").string() +
                                    " belongs to "),
            std::string::npos)
      << result.errorOutput;
  EXPECT_NE(result.errorOutput.find("it was not started\n"), std::string::npos) << result.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpreterOfTwoUsers,
    ::testing::Values(InterpreterCase{"RootDoesNotStartNobodysCommandCom", Runner::Root, FileOwner::OtherUser},
                      InterpreterCase{"NobodyDoesNotStartAnotherUsersCommandCom", Runner::Nobody,
                                      FileOwner::OtherUser},
                      InterpreterCase{"RootStartsItsOwnCommandCom", Runner::Root, FileOwner::Runner},
                      InterpreterCase{"NobodyStartsItsOwnCommandCom", Runner::Nobody, FileOwner::Runner},
                      InterpreterCase{"NobodyStartsRootsCommandCom", Runner::Nobody, FileOwner::Root}),
    [](const ::testing::TestParamInfo<InterpreterCase>& param) { return std::string(param.param.name); });

// The README's shared machine folder, followed to the letter by two users
// of its group (nobody and another), in turn and at the same time: every
// run ends well, and what the runs leave stays the group's, for the other
// user's next run to replace.
class SharedMachineFolder : public ::testing::Test {
 protected:
  static constexpr gid_t sharedGroup = 65530;

  void SetUp() override {
    if (!testing::runningAsRoot()) GTEST_SKIP() << "two users of one group need the superuser";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    std::filesystem::path bin = folder.path() / "bin";
    program = testing::copyThatUserCanRun(KAVELO_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
    command = testing::copyThatUserCanRun(KAVELO_COMMAND_BINARY, bin, testing::nobodyUser, testing::nobodyGroup);
    if (program.empty() || command.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path();
    machine.setList(std::vector<std::string>{"one.jpg", "two.jpg", "three.jpg"});
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
      std::ofstream(machine.onC(std::string("windows/") + name), std::ios::binary) << testing::pictureBytes(name);
    }
    std::filesystem::remove(machine.onC("COMMAND.COM"));
    // sudo chgrp -R kavelo; folders 2775, files 664.
    ASSERT_EQ(::chown(machine.root().c_str(), 0, sharedGroup), 0);
    ASSERT_EQ(::chmod(machine.root().c_str(), 02775), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.root())) {
      ASSERT_EQ(::chown(entry.path().c_str(), 0, sharedGroup), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 02775 : 0664), 0);
    }
  }

  // A run as one of the group's users, with umask 002 and the installed
  // interpreter as COMSPEC.
  ProcessResult runAs(uid_t user, gid_t group) const {
    testing::ProcessOptions options{{"-c", "umask 002; exec \"$0\"", program},
                                    {"COMSPEC=" + command, "NO87", machine.setting()},
                                    "",
                                    testing::ErrorStream::Captured};
    return testing::runProcessAsUser("/bin/sh", options, user, group, {sharedGroup});
  }

  // The list and temp.jpg are written only by who may write them; the
  // state is the machine's, replaced by whoever may write in its folder.
  void expectTheGroupsFiles() const {
    for (const std::filesystem::path& path :
         {machine.onC("backgrnd.lst"), machine.onC("windows/temp.jpg"), machine.root() / "state"}) {
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_gid, sharedGroup) << path;
      if (path.filename() == "state") continue;
      EXPECT_EQ(info.st_mode & 0060, 0060u) << path << " is not the group's to write";
    }
  }

  testing::TemporaryFolder folder;
  SampleMachine machine{folder.path() / "machine"};
  std::string program;
  std::string command;
};

TEST_F(SharedMachineFolder, TwoUsersRunInTurnEveryRunEndingWell) {
  for (int round = 0; round < 3; ++round) {
    for (uid_t user : {testing::nobodyUser, strangerUser}) {
      ProcessResult result = runAs(user, user == strangerUser ? strangerGroup : testing::nobodyGroup);
      EXPECT_EQ(result.exitStatus, 0) << "user " << user << ", round " << round << ": " << result.output
                                      << result.errorOutput;
    }
    expectTheGroupsFiles();
  }
}

TEST_F(SharedMachineFolder, TwoUsersRunAtTheSameTimeEveryRunEndingWell) {
  for (int round = 0; round < 3; ++round) {
    ProcessResult second;
    std::thread other([&] { second = runAs(strangerUser, strangerGroup); });
    ProcessResult first = runAs(testing::nobodyUser, testing::nobodyGroup);
    other.join();
    EXPECT_EQ(first.exitStatus, 0) << "round " << round << ": " << first.output << first.errorOutput;
    EXPECT_EQ(second.exitStatus, 0) << "round " << round << ": " << second.output << second.errorOutput;
    expectTheGroupsFiles();
  }
}

// A machine folder not there yet is made a name at a time through the
// runner's own and root's links only: another user's link on the way
// leads nowhere, and nothing is made at its end.
class MachinePathOfTwoUsers : public ::testing::TestWithParam<Runner> {};

TEST_P(MachinePathOfTwoUsers, MakesNoFolderThroughAnotherUsersLink) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "links of two users, and a run as either, need the superuser";
  const Runner runner = GetParam();
  testing::TemporaryFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  std::string program = KAVELO_BINARY;
  if (runner == Runner::Nobody) {
    program = testing::copyThatUserCanRun(KAVELO_BINARY, folder.path() / "bin", testing::nobodyUser,
                                          testing::nobodyGroup);
    if (program.empty()) GTEST_SKIP() << "nobody cannot enter " << folder.path();
  }
  // The runner's own folder, where the other user's link leads, and a
  // folder everyone may write in, where the other user put that link.
  const std::filesystem::path own = folder.path() / "own";
  const std::filesystem::path shared = folder.path() / "shared";
  std::filesystem::create_directories(own / "private");
  std::filesystem::create_directories(shared);
  chownTree(own, runnerUser(runner), runnerGroup(runner), 0700, 0600);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::filesystem::path link = shared / "link";
  std::filesystem::create_symlink(own / "private", link);
  ASSERT_EQ(::lchown(link.c_str(), otherUser(runner), otherGroup(runner)), 0);

  const std::vector<std::string> before = testing::treeSnapshot(own);
  testing::ProcessOptions options{
      {}, {"COMSPEC", "NO87", "KAVELO_MACHINE=" + (link / "chose" / "these" / "machine").string()}, "",
      testing::ErrorStream::Captured};
  ProcessResult result = runner == Runner::Root
                             ? testing::runProcess(program, options)
                             : testing::runProcessAsUser(program, options, testing::nobodyUser, testing::nobodyGroup);
  ASSERT_NE(result.exitStatus, 126) << "the program did not start as the runner";
  EXPECT_EQ(result.exitStatus, 125) << result.output << result.errorOutput;
  EXPECT_NE(result.errorOutput.find("cannot make the machine folder"), std::string::npos) << result.errorOutput;
  EXPECT_EQ(testing::treeSnapshot(own), before);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Runners, MachinePathOfTwoUsers, ::testing::Values(Runner::Root, Runner::Nobody),
                         [](const auto& p) { return p.param == Runner::Root ? "Root" : "Nobody"; });

}  // namespace
}  // namespace kavelo
