// SPDX-License-Identifier: MIT
// The built kavelo-command ended by a signal in the middle of a long COPY:
// it gives the copy up at once, leaves the old destination whole and
// nothing of the new one behind, and ends as the signal ends a program.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/process.h"
#include "support/temporary_machine.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

// Far more than the copy could write before the test sends its signal; a
// hole, so it takes no room on the test's disk, copied as data under
// dense-copy, so the copy lasts.
constexpr std::uintmax_t bigPicture = std::uintmax_t{8} << 30;

// The bytes the process has written so far, as the kernel counts them.
std::uintmax_t bytesWritten(int pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  std::uintmax_t value = 0;
  while (io >> field >> value) {
    if (field == "wchar:") return value;
  }
  return 0;
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Starts kavelo-command copying a picture far too large to be copied
// before the test acts, to temp.jpg of the same folder.
RunningProcess startLargeCopy(const TemporaryMachine& machine) {
  machine.writeHostFile(machine.onC("WINDOWS/big.jpg"), "");
  std::filesystem::resize_file(machine.onC("WINDOWS/big.jpg"), bigPicture);
  return RunningProcess(KAVELO_DENSE_COPY,
                        {{KAVELO_COMMAND_BINARY, "/C copy c:\\windows\\big.jpg c:\\windows\\temp.jpg"},
                         {"KAVELO_MACHINE=" + machine.root().string()},
                         {}});
}

struct EndingSignal {
  int signal;
  const char* name;
};

class CopyEndedBySignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(CopyEndedBySignal, GivesUpAtOnceLeavingTheOldDestination) {
  // SIGQUIT would otherwise leave a core file of the interpreter behind.
  struct rlimit noCore {0, 0};
  struct rlimit before {};
  ::getrlimit(RLIMIT_CORE, &before);
  ::setrlimit(RLIMIT_CORE, &noCore);

  TemporaryMachine machine;
  machine.writeHostFile(machine.onC("WINDOWS/temp.jpg"), "old picture");
  RunningProcess copy = startLargeCopy(machine);
  ASSERT_TRUE(copy.started());
  ASSERT_TRUE(waitUntil([&] { return bytesWritten(copy.pid()) > (std::uintmax_t{1} << 20); }));
  copy.sendSignal(GetParam().signal);
  const auto sent = std::chrono::steady_clock::now();
  ProcessResult ended = copy.finish();
  const auto took = std::chrono::steady_clock::now() - sent;
  ::setrlimit(RLIMIT_CORE, &before);

  EXPECT_EQ(ended.exitStatus, 128 + GetParam().signal);
  EXPECT_EQ(ended.output, "");
  // The size first: a copy that was not given up left gigabytes there.
  ASSERT_EQ(std::filesystem::file_size(machine.onC("WINDOWS/temp.jpg")), std::string("old picture").size());
  EXPECT_EQ(TemporaryMachine::readHostFile(machine.onC("WINDOWS/temp.jpg")), "old picture");
  EXPECT_EQ(namesIn(machine.onC("WINDOWS")), (std::set<std::string>{"big.jpg", "temp.jpg"}));
  // Writing the rest of the picture would take many seconds.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A desktop that reads temp.jpg while the first copy to it is made must
// find no file rather than an empty or partial picture.
TEST(CopyToANewName, DestinationIsNotThereUntilTheCopyIsComplete) {
  TemporaryMachine machine;
  RunningProcess copy = startLargeCopy(machine);
  ASSERT_TRUE(copy.started());
  ASSERT_TRUE(waitUntil([&] { return bytesWritten(copy.pid()) > (std::uintmax_t{1} << 20); }));
  EXPECT_FALSE(std::filesystem::exists(machine.onC("WINDOWS/temp.jpg")));
  copy.sendSignal(SIGTERM);
  EXPECT_EQ(copy.finish().exitStatus, 128 + SIGTERM);
  EXPECT_EQ(namesIn(machine.onC("WINDOWS")), std::set<std::string>{"big.jpg"});
}

// A script's background job is started with SIGINT and SIGQUIT ignored;
// the interpreter leaves them so, and its copy goes on through either.
TEST(CopyUnderIgnoredSignals, GoesOnThroughTheSignalsItsStarterIgnores) {
  for (const int ignored : {SIGINT, SIGQUIT}) {
    TemporaryMachine machine;
    machine.writeHostFile(machine.onC("WINDOWS/temp.jpg"), "old picture");
    machine.writeHostFile(machine.onC("WINDOWS/big.jpg"), "");
    std::filesystem::resize_file(machine.onC("WINDOWS/big.jpg"), bigPicture);
    RunningProcess copy("/bin/sh", {{"-c", "trap '' INT QUIT; exec \"$0\" \"$@\"", KAVELO_DENSE_COPY,
                                     KAVELO_COMMAND_BINARY, "/C copy c:\\windows\\big.jpg c:\\windows\\temp.jpg"},
                                    {"KAVELO_MACHINE=" + machine.root().string()},
                                    {}});
    ASSERT_TRUE(copy.started());
    ASSERT_TRUE(waitUntil([&] { return bytesWritten(copy.pid()) > (std::uintmax_t{1} << 20); })) << ignored;
    copy.sendSignal(ignored);
    const std::uintmax_t atSignal = bytesWritten(copy.pid());
    EXPECT_TRUE(waitUntil([&] { return bytesWritten(copy.pid()) > atSignal + (std::uintmax_t{64} << 20); }))
        << ignored;
    copy.sendSignal(SIGTERM);
    EXPECT_EQ(copy.finish().exitStatus, 128 + SIGTERM) << ignored;
    EXPECT_EQ(TemporaryMachine::readHostFile(machine.onC("WINDOWS/temp.jpg")), "old picture") << ignored;
  }
}

INSTANTIATE_TEST_SUITE_P(EndSignals, CopyEndedBySignal,
                         ::testing::Values(EndingSignal{SIGINT, "Interrupt"}, EndingSignal{SIGTERM, "Terminate"},
                                           EndingSignal{SIGHUP, "HangUp"}, EndingSignal{SIGQUIT, "Quit"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kavelo::testing
