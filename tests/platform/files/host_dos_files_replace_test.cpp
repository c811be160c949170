// SPDX-License-Identifier: MIT
// How the file services replace a file, with unnamed new files and, where
// the host has none, with named ones: what the replacement keeps of the old
// file, what a new file is made with, and what earlier writers left behind.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "support/left_over_files.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"

namespace kavelo {
namespace {

using testing::NewFiles;
using testing::WithoutUnnamedFiles;

// Host calls that go on to others, with something done at three moments:
// just after a file is opened by its name, just after an open file is
// looked at, and just before a rename.
class HookedCalls : public HostCalls {
 public:
  explicit HookedCalls(HostCalls& next) : next_(next) {}
  std::function<void(const char* path, int fd)> afterOpen;
  std::function<void(int fd)> afterFstat;
  std::function<void(const char* from)> beforeRename;

  int open(const char* path, int flags, mode_t mode) override {
    int fd = next_.open(path, flags, mode);
    if (fd >= 0 && (flags & O_TMPFILE) != O_TMPFILE && afterOpen) afterOpen(path, fd);
    return fd;
  }
  int fstat(int fd, struct stat* info) override {
    int result = next_.fstat(fd, info);
    if (afterFstat) afterFstat(fd);
    return result;
  }
  int rename(const char* from, const char* to) override {
    if (beforeRename) beforeRename(from);
    return next_.rename(from, to);
  }

 private:
  HostCalls& next_;
};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string attribute(const std::filesystem::path& path, const char* name) {
  char value[256];
  ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

// An access ACL as the kernel keeps it in system.posix_acl_access: the
// owner may read and write, user 65534 and the group may read, others
// nothing.
std::string readableByNobodyAcl() {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry.tag), 2);
    bytes.append(reinterpret_cast<const char*>(&entry.permissions), 2);
    bytes.append(reinterpret_cast<const char*>(&entry.id), 4);
  }
  return bytes;
}

class ReplacingTest : public ::testing::TestWithParam<NewFiles> {
 protected:
  void SetUp() override { files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n"); }

  HostCalls& calls() { return GetParam() == NewFiles::Unnamed ? HostCalls::real() : withoutUnnamed; }

  DosStatus replaceWith(HostDosFiles& dos, std::string_view dosPath, std::string_view text) {
    DosResult<DosHandle> opened = dos.replaceFile(dosPath);
    if (!opened.ok()) return opened.status;
    DosResult<std::size_t> written = dos.writeFile(opened.value, bytesOf(text));
    if (!written.ok()) return written.status;
    return dos.closeFile(opened.value);
  }

  std::vector<std::string> namesOnC() const { return testing::TemporaryMachine::namesIn(files.onC("")); }

  WithoutUnnamedFiles withoutUnnamed;
  testing::TemporaryMachine files;
};

TEST_P(ReplacingTest, NewContentsTakeTheOldOnesPlaceAndNothingElseStays) {
  HostDosFiles dos(files.machine(), calls());
  DosResult<DosHandle> opened = dos.openFile("c:\\backgrnd.lst", OpenAccess::Write);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(dos.writeFile(opened.value, bytesOf("new list\r\n")).ok());
  // While it is written, the old list is all there is to see, and a named
  // new file where the host has no unnamed ones.
  std::vector<std::string> whileWritten = namesOnC();
  if (GetParam() == NewFiles::Named) {
    ASSERT_EQ(whileWritten.size(), 2u);
    EXPECT_TRUE(whileWritten.front().starts_with(".kavelo-"));
    whileWritten.erase(whileWritten.begin());
  }
  EXPECT_EQ(whileWritten, std::vector<std::string>{"backgrnd.lst"});
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")), "old list\r\n");
  ASSERT_TRUE(dos.closeFile(opened.value).ok());
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")), "new list\r\n");
  EXPECT_EQ(namesOnC(), std::vector<std::string>{"backgrnd.lst"});
}

TEST_P(ReplacingTest, MissingFileAppearsOnlyWhenCompleteWithTheUsualMode) {
  HostDosFiles dos(files.machine(), calls());
  DosResult<DosHandle> opened = dos.replaceFile("c:\\temp.jpg");
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(dos.writeFile(opened.value, bytesOf("picture")).ok());
  EXPECT_FALSE(std::filesystem::exists(files.onC("temp.jpg")));
  ASSERT_TRUE(dos.closeFile(opened.value).ok());
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("temp.jpg")), "picture");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(files.onC("temp.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "temp.jpg"}));
}

TEST_P(ReplacingTest, AbandonedMissingFileIsNeverMade) {
  HostDosFiles dos(files.machine(), calls());
  DosResult<DosHandle> opened = dos.replaceFile("c:\\temp.jpg");
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(dos.writeFile(opened.value, bytesOf("half a pic")).ok());
  dos.abandonFile(opened.value);
  EXPECT_EQ(namesOnC(), std::vector<std::string>{"backgrnd.lst"});
}

TEST_P(ReplacingTest, ReplacementKeepsExtendedAttributesAndTheAcl) {
  const std::filesystem::path list = files.onC("backgrnd.lst");
  if (::setxattr(list.c_str(), "user.kavelo.note", "rotated", 7, 0) != 0) {
    GTEST_SKIP() << "the file system of " << list << " keeps no extended attributes: " << std::strerror(errno);
  }
  const std::string acl = readableByNobodyAcl();
  bool withAcl = ::setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(list.c_str(), &before), 0);

  HostDosFiles dos(files.machine(), calls());
  ASSERT_TRUE(replaceWith(dos, "c:\\backgrnd.lst", "new list\r\n").ok());

  EXPECT_EQ(testing::TemporaryMachine::readHostFile(list), "new list\r\n");
  EXPECT_EQ(attribute(list, "user.kavelo.note"), "rotated");
  if (withAcl) {
    EXPECT_EQ(attribute(list, "system.posix_acl_access"), acl);
  }
  struct stat after {};
  ASSERT_EQ(::stat(list.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (!withAcl) GTEST_SKIP() << "the extended attribute is kept; this file system takes no ACL";
}

TEST_P(ReplacingTest, NextWriterClearsWhatAGoneWriterLeftAndSparesALiveOne) {
  // One left by a writer that died (nobody holds its lock), one by a writer
  // still at work, and a file of the user's that only looks alike.
  testing::leftOverNewFile(files.onC(""), "Gone01", "half a list");
  const std::filesystem::path liveName = testing::leftOverNewFile(files.onC(""), "Live01", "a list being written");
  files.writeHostFile(files.onC("kavelo-mine"), "the user's");
  int live = ::open(liveName.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  HostDosFiles dos(files.machine(), calls());
  ASSERT_TRUE(replaceWith(dos, "c:\\backgrnd.lst", "new list\r\n").ok());
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{liveName.filename().string(), "backgrnd.lst", "kavelo-mine"}));
  ::close(live);
}

TEST_P(ReplacingTest, AnotherWritersClearingSparesAWriterAtWork) {
  // Just before this writer puts its new list in place, another writer
  // clears the folder as it makes its own new file there.
  HookedCalls hooked(calls());
  HostDosFiles otherWriter(files.machine(), calls());
  DosStatus other = DosStatus::failed(DosError::InvalidFunction);
  bool cleared = false;
  // The rename from the passing name, which another writer may take for
  // left over; a named new file is renamed once before, to that name.
  hooked.beforeRename = [&](const char* from) {
    if (!std::string_view(from).ends_with(".new") || std::exchange(cleared, true)) return;
    other = replaceWith(otherWriter, "c:\\other.txt", "the other writer's");
  };
  HostDosFiles dos(files.machine(), hooked);
  const DosStatus replaced = replaceWith(dos, "c:\\backgrnd.lst", "new list\r\n");
  ASSERT_TRUE(cleared) << "the other writer never ran";
  EXPECT_TRUE(replaced.ok());
  EXPECT_TRUE(other.ok());
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")), "new list\r\n");
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("other.txt")), "the other writer's");
  EXPECT_EQ(namesOnC(), (std::vector<std::string>{"backgrnd.lst", "other.txt"}));
}

TEST_P(ReplacingTest, ClearingSparesANameThatNowNamesAnotherFile) {
  // A gone writer's file, whose name another file takes just after the
  // clearing writer opened it and found it abandoned: the file under the
  // name now is not that one.
  const std::string gone = testing::leftOverNewFile(files.onC(""), "Gone01", "half a list").string();
  files.writeHostFile(files.onC("taking.tmp"), "a list being written");
  int live = ::open(files.onC("taking.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  HookedCalls hooked(calls());
  int opened = -1;
  bool taken = false;
  // The file services name the file through the folder they hold open
  // ("/proc/self/fd/7/NAME"): the name alone tells it.
  hooked.afterOpen = [&](const char* path, int fd) {
    if (std::filesystem::path(path).filename() == std::filesystem::path(gone).filename()) opened = fd;
  };
  hooked.afterFstat = [&](int fd) {
    if (fd != opened || std::exchange(taken, true)) return;
    ASSERT_EQ(::rename(files.onC("taking.tmp").c_str(), gone.c_str()), 0);
  };
  HostDosFiles dos(files.machine(), hooked);
  ASSERT_TRUE(replaceWith(dos, "c:\\backgrnd.lst", "new list\r\n").ok());
  ASSERT_TRUE(taken) << "the other file never took the gone writer's name";
  // Under whichever name it has by now, the file being written is there.
  std::vector<std::string> holding;
  for (const std::string& name : namesOnC()) {
    if (testing::TemporaryMachine::readHostFile(files.onC(name)) == "a list being written") holding.push_back(name);
  }
  EXPECT_EQ(holding.size(), 1u);
  EXPECT_EQ(testing::TemporaryMachine::readHostFile(files.onC("backgrnd.lst")), "new list\r\n");
  ::close(live);
}

INSTANTIATE_TEST_SUITE_P(NewFiles, ReplacingTest, ::testing::Values(NewFiles::Unnamed, NewFiles::Named),
                         [](const auto& p) { return testing::nameOfNewFiles(p.param); });

}  // namespace
}  // namespace kavelo
