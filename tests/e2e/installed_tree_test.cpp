// SPDX-License-Identifier: MIT
// What an install puts where: the programs, their manuals and the systemd
// user units, whose service starts the kavelo of the prefix installed to.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// Installs the build tree the tests belong to, as make install does.
ProcessResult install(const std::string& prefix, const std::string& destination) {
  return runProcess(CMAKE_COMMAND, {{"--install", KAVELO_BUILD_DIR, "--prefix", prefix},
                                    {destination.empty() ? "DESTDIR" : "DESTDIR=" + destination},
                                    "",
                                    ErrorStream::Captured});
}

// The ExecStart= line of a unit file, empty when it has none.
std::string execStart(const fs::path& unit) {
  std::istringstream lines(TemporaryMachine::readHostFile(unit));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("ExecStart=")) return line;
  }
  return {};
}

class InstalledTree : public ::testing::TestWithParam<const char*> {};

TEST_P(InstalledTree, HoldsTheProgramsTheManualsAndTheUserUnits) {
  TemporaryFolder destination;
  ProcessResult installed = install(GetParam(), destination.path().string());
  ASSERT_EQ(installed.exitStatus, 0) << installed.output << installed.errorOutput;

  fs::path prefix = destination.path() / fs::path(GetParam()).relative_path();
  for (const char* file : {"bin/kavelo", "bin/kavelo-command", "share/man/man1/kavelo.1.gz",
                           "share/man/man1/kavelo-command.1.gz", "share/doc/kavelo/copyright",
                           "share/doc/kavelo/changelog.gz", "lib/systemd/user/kavelo.service",
                           "lib/systemd/user/kavelo.timer"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  EXPECT_EQ(execStart(prefix / "lib/systemd/user/kavelo.service"), "ExecStart=" + std::string(GetParam()) + "/bin/kavelo");
}

// The package's prefix, make install's default and one of the user's own.
INSTANTIATE_TEST_SUITE_P(Prefixes, InstalledTree, ::testing::Values("/usr", "/usr/local", "/opt/kavelo"));

std::optional<fs::path> onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TEST(InstalledUnits, PassSystemdVerification) {
  std::optional<fs::path> analyze = onPath("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed (package systemd): the units were not verified";

  // Installed under a prefix of its own, so the program the service starts
  // is there to be checked.
  TemporaryFolder folder;
  fs::path prefix = folder.path() / "prefix";
  ProcessResult installed = install(prefix.string(), "");
  ASSERT_EQ(installed.exitStatus, 0) << installed.output << installed.errorOutput;

  // The user manager's runtime folder, which a test process may not have.
  fs::path runtime = folder.path() / "runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  fs::path units = prefix / "lib/systemd/user";
  ProcessResult verified =
      runProcess(analyze->string(), {{"verify", "--user", "--man=no", (units / "kavelo.service").string(),
                                      (units / "kavelo.timer").string()},
                                     {"XDG_RUNTIME_DIR=" + runtime.string()},
                                     "",
                                     ErrorStream::Captured});
  EXPECT_EQ(verified.exitStatus, 0);
  EXPECT_EQ(verified.output + verified.errorOutput, "");
}

}  // namespace
}  // namespace kavelo::testing
