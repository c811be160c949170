// SPDX-License-Identifier: MIT
// Another program changes c:\backgrnd.lst while a run of the built kavelo
// is shuffling the entries it read. The run does not read the list again:
// its rewrite puts its own new order, complete, in place of whatever is
// there by then, so the other program's list is gone and nothing of the
// two is mixed. A list removed meanwhile is made again.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/reference_shuffle.h"
#include "support/sample_machine.h"
#include "support/wait_until.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

// The descriptor through which the process holds `file` open, if it does.
std::optional<std::string> descriptorFor(int pid, const std::filesystem::path& file) {
  std::error_code ignored;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == file) return entry.path().filename().string();
  }
  return std::nullopt;
}

// How far the process has read through that descriptor.
long long positionOf(int pid, const std::string& fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
  std::string field;
  long long value = -1;
  while (info >> field) {
    if (field == "pos:" && info >> value) return value;
  }
  return -1;
}

// Whether the descriptor still holds the list (or what was the list until
// it was replaced or removed): the run closes it only once the shuffle is
// over, just before the rewrite.
bool stillHolds(int pid, const std::string& fd, const std::filesystem::path& file) {
  std::error_code ignored;
  std::string target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, ignored).string();
  return !ignored && target.starts_with(file.string());
}

// A moment just past a whole second, so that the shuffle lasts most of one.
void waitForTheStartOfASecond() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto next = ceil<seconds>(now) + milliseconds(10);
  std::this_thread::sleep_until(next);
}

enum class OtherProgram : std::uint8_t { SavesBesideAndRenames, RewritesInPlace, Removes };

void change(const SampleMachine& machine, OtherProgram other, const std::string& replacement) {
  const std::filesystem::path list = machine.onC("backgrnd.lst");
  switch (other) {
    case OtherProgram::SavesBesideAndRenames: {
      const std::filesystem::path beside = machine.onC("backgrnd.new");
      std::ofstream(beside, std::ios::binary) << replacement;
      ::chmod(beside.c_str(), 0600);
      std::filesystem::rename(beside, list);
      return;
    }
    case OtherProgram::RewritesInPlace:
      std::ofstream(list, std::ios::binary | std::ios::trunc) << replacement;
      return;
    case OtherProgram::Removes:
      std::filesystem::remove(list);
      return;
  }
}

TEST(FaultReplacedListTest, ListChangedWhileTheRunShufflesGetsTheRunsOwnCompleteOrder) {
  struct Case {
    const char* name;
    OtherProgram other;
    std::optional<mode_t> mode;  // of the list the run leaves; none: the mode it had
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::vector<Case> cases = {
      // The run's list takes the permissions of the file it replaces...
      {"saved beside and renamed over it", OtherProgram::SavesBesideAndRenames, 0600},
      {"rewritten in place", OtherProgram::RewritesInPlace, std::nullopt},
      // ...or those of a file made new.
      {"removed", OtherProgram::Removes, 0666 & ~mask},
  };
  const std::vector<std::string> names = testing::numberedNames(500);
  // Shorter than the list: a read that came late would find no more bytes
  // rather than the other program's.
  std::vector<std::string> others;
  for (int i = 1; i <= 100; ++i) others.push_back("ander-" + std::to_string(i) + ".jpg");
  const std::string replacement = testing::crLfLines(others);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool caughtShuffling = false;
    // A run that got to its rewrite before the change was made proves
    // nothing: another one is tried.
    for (int attempt = 0; attempt < 5 && !caughtShuffling; ++attempt) {
      SampleMachine machine;
      machine.setList(names);
      testing::addPictures(machine, names);
      const std::filesystem::path list = std::filesystem::canonical(machine.onC("backgrnd.lst"));
      const auto listSize = static_cast<long long>(std::filesystem::file_size(list));
      // As the checkout and the umask made it.
      struct stat before {};
      ASSERT_EQ(::stat(list.c_str(), &before), 0);

      waitForTheStartOfASecond();
      testing::RunningProcess kavelo(KAVELO_BINARY, {{}, {machine.setting()}, ""});
      ASSERT_TRUE(kavelo.started());
      std::optional<std::string> fd;
      ASSERT_TRUE(testing::waitUntil([&] {
        if (!fd) fd = descriptorFor(kavelo.pid(), list);
        return fd && positionOf(kavelo.pid(), *fd) == listSize;
      })) << "the run never read the whole list";
      // Every byte is read: the run is taking its last lines apart, then
      // shuffling.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      change(machine, c.other, replacement);
      caughtShuffling = stillHolds(kavelo.pid(), *fd, list);
      ProcessResult result = kavelo.finish();
      if (!caughtShuffling) continue;

      EXPECT_EQ(result.exitStatus, 0) << result.output;
      std::optional<testing::PassCounts> passes = testing::reportedPasses(result.output);
      ASSERT_TRUE(passes) << result.output;
      EXPECT_TRUE(testing::passesLeaving(names, *passes, testing::crLfSplit(machine.list())))
          << "the list is in no order of the passes reported";
      struct stat info {};
      ASSERT_EQ(::stat(list.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode.value_or(before.st_mode & 07777));
      EXPECT_FALSE(std::filesystem::exists(machine.onC("backgrnd.new")));
      EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
    }
    EXPECT_TRUE(caughtShuffling) << "no run was still shuffling when the list was changed";
  }
}

}  // namespace
}  // namespace kavelo
