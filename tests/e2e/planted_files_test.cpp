// SPDX-License-Identifier: MIT
// What another user of a shared machine folder may plant there holds no
// run up for good, and no system folder is taken for a machine: a lock
// held on state.lock ends the wait at its bound with an error, a FIFO as
// prn is refused at once, a list of a terabyte of holes stops at once as
// a list too long, and / , /etc or /dev/shm as the machine folder is
// refused before anything is made.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using namespace std::chrono_literals;

// Far longer than any bound of the programs, for a busy machine; a run
// that hangs is ended by it with status 124.
const std::string timeoutProgram = "/usr/bin/timeout";
constexpr const char* patience = "60";

ProcessResult runBounded(const std::string& binary, std::vector<std::string> arguments,
                         const testing::SampleMachine& machine) {
  arguments.insert(arguments.begin(), {patience, binary});
  return testing::runProcess(timeoutProgram, {arguments, {"COMSPEC", "NO87", machine.setting()}, "",
                                              testing::ErrorStream::Captured});
}

TEST(PlantedFiles, LockHeldOnTheStateEndsTheWaitAtItsBoundWithAnError) {
  testing::SampleMachine machine;
  const std::filesystem::path lock = machine.root() / "state.lock";
  int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = runBounded(KAVELO_COMMAND_BINARY, {"/C cd c:\\windows"}, machine);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(held);
  ASSERT_NE(result.exitStatus, 124) << "the wait for the lock did not end";
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(result.output, "Access denied\r\n");
  EXPECT_EQ(result.errorOutput, "kavelo-command: " + lock.string() +
                                    " stayed locked by another program: the state was not changed\n");
  EXPECT_GE(took, 2s);
  EXPECT_EQ(machine.read(machine.root() / "state").find("WINDOWS"), std::string::npos);
}

TEST(PlantedFiles, StateLockIsMadeForThoseWhoMayChangeTheStateAlone) {
  testing::SampleMachine machine;
  ASSERT_EQ(::chmod(machine.root().c_str(), 0755), 0);
  ASSERT_EQ(machine.runCommand("cd c:\\windows").exitStatus, 0);
  struct stat info {};
  ASSERT_EQ(::stat((machine.root() / "state.lock").c_str(), &info), 0);
  // Nobody else may write in the folder, so nobody else may hold its lock.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  testing::SampleMachine shared;
  ASSERT_EQ(::chmod(shared.root().c_str(), 02775), 0);
  ASSERT_EQ(shared.runCommand("cd c:\\windows").exitStatus, 0);
  ASSERT_EQ(::stat((shared.root() / "state.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(PlantedFiles, FifoAsThePrinterIsRefusedAtOnce) {
  testing::SampleMachine machine;
  ASSERT_EQ(::mkfifo((machine.root() / "prn").c_str(), 0666), 0);
  ProcessResult result = runBounded(KAVELO_COMMAND_BINARY, {"/C copy c:\\windows\\bos.jpg prn"}, machine);
  ASSERT_NE(result.exitStatus, 124) << "the copy to the FIFO hung";
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find("0 file(s) copied"), std::string::npos) << result.output;
}

TEST(PlantedFiles, ListOfATerabyteOfHolesStopsAtOnceAsAListTooLong) {
  testing::SampleMachine machine;
  const std::filesystem::path list = machine.onC("backgrnd.lst");
  std::filesystem::remove(list);
  std::ofstream(list, std::ios::binary).close();
  std::filesystem::resize_file(list, std::uintmax_t{1} << 40);
  ProcessResult result = runBounded(KAVELO_BINARY, {}, machine);
  ASSERT_NE(result.exitStatus, 124) << "the list was read for a minute";
  EXPECT_EQ(result.exitStatus, 9) << result.output;
  EXPECT_NE(result.output.find("Subscript out of range"), std::string::npos) << result.output;
  EXPECT_EQ(std::filesystem::file_size(list), std::uintmax_t{1} << 40);
  std::filesystem::remove(list);
}

struct SystemFolderCase {
  const char* name;
  const char* folder;
};

void PrintTo(const SystemFolderCase& systemCase, std::ostream* out) { *out << systemCase.name; }

class SystemFolderAsTheMachine : public ::testing::TestWithParam<SystemFolderCase> {};

TEST_P(SystemFolderAsTheMachine, IsRefusedWithNothingMade) {
  const std::filesystem::path folder = GetParam().folder;
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not on this system";
  ASSERT_FALSE(std::filesystem::exists(folder / "c")) << "the system already has a c there";
  for (const std::string binary : {KAVELO_BINARY, KAVELO_COMMAND_BINARY}) {
    std::vector<std::string> arguments;
    if (binary == KAVELO_COMMAND_BINARY) arguments.push_back("/C cd c:\\windows");
    const std::vector<std::string> environment = {"COMSPEC", "NO87", "KAVELO_MACHINE=" + folder.string()};
    ProcessResult result = testing::runProcess(binary, {arguments, environment, "", testing::ErrorStream::Captured});
    EXPECT_EQ(result.exitStatus, 125) << binary << ": " << result.output << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("is a folder of the system"), std::string::npos) << result.errorOutput;
    EXPECT_EQ(result.errorOutput.find('\n'), result.errorOutput.size() - 1) << result.errorOutput;
    EXPECT_FALSE(std::filesystem::exists(folder / "c"));
    EXPECT_FALSE(std::filesystem::exists(folder / "state.lock"));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, SystemFolderAsTheMachine,
                         ::testing::Values(SystemFolderCase{"Root", "/"}, SystemFolderCase{"Etc", "/etc"},
                                           SystemFolderCase{"DevShm", "/dev/shm"},
                                           SystemFolderCase{"VarLib", "/var/lib"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kavelo
