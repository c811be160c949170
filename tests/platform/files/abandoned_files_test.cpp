// SPDX-License-Identifier: MIT
// What a writer takes for a file another writer left, and what it never
// does: only a regular file with one link, named after its own inode as a
// new file is named (or, under a first name, after its folder's), whose
// lock nobody holds. Everything else of that folder stays, whatever its
// name, with unnamed new files and with named ones alike.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "platform/host/host_descriptor.h"
#include "support/left_over_files.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"

namespace kavelo {
namespace {

using testing::NewFiles;
using testing::WithoutUnnamedFiles;

class AbandonedFilesTest : public ::testing::TestWithParam<NewFiles> {
 protected:
  void SetUp() override { files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n"); }

  HostCalls& calls() { return GetParam() == NewFiles::Unnamed ? HostCalls::real() : withoutUnnamed; }

  void replaceList() {
    HostDosFiles dos(files.machine(), calls());
    DosResult<DosHandle> opened = dos.replaceFile("c:\\backgrnd.lst");
    ASSERT_TRUE(opened.ok());
    const std::string text = "new list\r\n";
    ASSERT_TRUE(dos.writeFile(opened.value, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
    ASSERT_TRUE(dos.closeFile(opened.value).ok());
    ASSERT_EQ(testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")), text);
  }

  std::filesystem::path onC(std::string_view name) const { return files.onC(std::string(name)); }

  WithoutUnnamedFiles withoutUnnamed;
  testing::TemporaryMachine files;
};

TEST_P(AbandonedFilesTest, FilesNamedLikeLeftOversStayAndTheirContentsToo) {
  for (std::string_view name : testing::namesLikeLeftOvers) files.writeHostFile(onC(name), "mine: " + std::string(name));
  const std::filesystem::path gone = testing::leftOverNewFile(files.onC(""), "Gone01", "half a list");
  ASSERT_TRUE(std::filesystem::exists(gone));
  replaceList();
  EXPECT_FALSE(std::filesystem::exists(gone));
  for (std::string_view name : testing::namesLikeLeftOvers) {
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(onC(name)), "mine: " + std::string(name)) << name;
  }
}

// Things under a name of the passing names' form that are no file a writer
// left. Each maker gives the paths that must still be there afterwards.
TEST_P(AbandonedFilesTest, ThingsNamedAsALeftOverIsNamedThatAreNoneStay) {
  struct Case {
    const char* name;
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> make;
  };
  // Something made under "being-made" and then named after its own inode.
  auto namedAfterItsInode = [](const std::filesystem::path& made, std::string_view letters) {
    struct stat info {};
    ::lstat(made.c_str(), &info);
    const std::filesystem::path named = made.parent_path() / passingNameFor(info.st_ino, letters);
    std::filesystem::rename(made, named);
    return named;
  };
  const std::vector<Case> cases = {
      {"a left-over file the user linked to a name of theirs",
       [](const std::filesystem::path& folder) {
         const std::filesystem::path left = testing::leftOverNewFile(folder, "Kept01", "kept");
         std::filesystem::create_hard_link(left, folder / "kept.lst");
         return std::vector{left, folder / "kept.lst"};
       }},
      {"a file of the user's put in a left-over file's place",
       [](const std::filesystem::path& folder) {
         std::ofstream(folder / "other", std::ios::binary) << "the user's";
         const std::filesystem::path left = testing::leftOverNewFile(folder, "Anew01", "left");
         std::filesystem::rename(folder / "other", left);
         EXPECT_EQ(testing::TemporaryMachine::readHostFile(left), "the user's") << "the file was not swapped";
         return std::vector{left};
       }},
      {"a FIFO", [&](const std::filesystem::path& folder) {
         ::mkfifo((folder / "being-made").c_str(), 0600);
         return std::vector{namedAfterItsInode(folder / "being-made", "Fifo01")};
       }},
      {"a folder", [&](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder / "being-made");
         return std::vector{namedAfterItsInode(folder / "being-made", "Fold01")};
       }},
      {"a symbolic link to a file of the user's", [&](const std::filesystem::path& folder) {
         std::ofstream(folder / "mine.txt") << "mine";
         std::filesystem::create_symlink("mine.txt", folder / "being-made");
         return std::vector{namedAfterItsInode(folder / "being-made", "Link01"), folder / "mine.txt"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::filesystem::path> kept = c.make(files.onC(""));
    for (const std::filesystem::path& path : kept) {
      struct stat info {};
      ASSERT_EQ(::lstat(path.c_str(), &info), 0) << "never made: " << path;
    }
    replaceList();
    for (const std::filesystem::path& path : kept) {
      struct stat info {};
      EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    }
  }
}

// First names (named after the folder's inode) that are no file a writer
// left, next to one that is: only that one goes.
TEST_P(AbandonedFilesTest, OnlyAnAbandonedFirstNameGoesAndItsLookAlikesStay) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
  };
  const std::vector<Case> cases = {
      {"the user's file of the older form",
       [](const std::filesystem::path& folder) {
         std::ofstream(folder / ".kavelo-new-Ab3dEf") << "mine";
         return folder / ".kavelo-new-Ab3dEf";
       }},
      {"a first name of another folder's inode",
       [](const std::filesystem::path& folder) {
         const std::filesystem::path other = folder / ".kavelo-new-1-Ab3dEf";
         std::ofstream(other) << "copied from elsewhere";
         return other;
       }},
      {"one with a second link",
       [](const std::filesystem::path& folder) {
         const std::filesystem::path left = testing::leftOverFirstName(folder, "Twice1", "linked");
         std::filesystem::create_hard_link(left, folder / "linked.lst");
         return left;
       }},
      {"a folder",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(testing::firstNameIn(folder, "Fold02"));
         return testing::firstNameIn(folder, "Fold02");
       }},
      {"a symbolic link to a file of the user's",
       [](const std::filesystem::path& folder) {
         std::ofstream(folder / "mine.txt") << "mine";
         std::filesystem::create_symlink("mine.txt", testing::firstNameIn(folder, "Link02"));
         return testing::firstNameIn(folder, "Link02");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path kept = c.make(files.onC(""));
    const std::filesystem::path gone = testing::leftOverFirstName(files.onC(""), "Gone02", "a whole new list");
    replaceList();
    struct stat info {};
    EXPECT_EQ(::lstat(kept.c_str(), &info), 0) << kept;
    EXPECT_FALSE(std::filesystem::exists(gone));
  }
}

// A first name whose writer is still at work: it holds the lock.
TEST_P(AbandonedFilesTest, AFirstNameWhoseLockIsHeldStays) {
  const std::filesystem::path held = testing::leftOverFirstName(files.onC(""), "Held01", "being written");
  HostDescriptor lock(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(lock.valid());
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  replaceList();
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(held), "being written");
}

INSTANTIATE_TEST_SUITE_P(NewFiles, AbandonedFilesTest, ::testing::Values(NewFiles::Unnamed, NewFiles::Named),
                         [](const auto& p) { return testing::nameOfNewFiles(p.param); });

// Where the host has no unnamed files, the writer's own name while its new
// file is written is one that the clean-up takes for left over once the
// writer is gone: it gives the file's inode.
TEST(NamedNewFileTest, IsNamedAfterItsInodeWhileItIsWritten) {
  testing::TemporaryMachine files;
  files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n");
  WithoutUnnamedFiles calls;
  HostDosFiles dos(files.machine(), calls);
  DosResult<DosHandle> opened = dos.replaceFile("c:\\backgrnd.lst");
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(dos.writeFile(opened.value, {}).ok());
  std::vector<std::string> names = testing::TemporaryMachine::namesIn(files.onC(""));
  ASSERT_EQ(names.size(), 2u);
  struct stat info {};
  ASSERT_EQ(::stat(files.onC(names.front()).c_str(), &info), 0);
  const std::string prefix = ".kavelo-" + std::to_string(info.st_ino) + "-";
  EXPECT_TRUE(names.front().starts_with(prefix) && names.front().ends_with(".new")) << names.front();
  EXPECT_EQ(names.front().size(), prefix.size() + 6 + 4) << names.front();
  dos.abandonFile(opened.value);
  EXPECT_EQ(testing::TemporaryMachine::namesIn(files.onC("")), std::vector<std::string>{"backgrnd.lst"});
}

}  // namespace
}  // namespace kavelo
