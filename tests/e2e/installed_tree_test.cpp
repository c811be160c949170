// SPDX-License-Identifier: MIT
// What an install puts where: the programs, their manuals and the systemd
// user units, whose service starts the kavelo of the prefix installed to.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// Installs the build tree the tests belong to, as make install does, for
// a user whose home folder is `home` (never the real one).
ProcessResult install(const std::string& prefix, const std::string& destination, const std::string& home = "/nonexistent") {
  return runProcess(CMAKE_COMMAND, {{"--install", KAVELO_BUILD_DIR, "--prefix", prefix},
                                    {destination.empty() ? "DESTDIR" : "DESTDIR=" + destination, "HOME=" + home,
                                     "XDG_CONFIG_HOME"},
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
                           "lib/systemd/user/kavelo.timer", "libexec/kavelo-login", "share/kavelo/kavelo.desktop"}) {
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

TEST(InstalledForTheUser, PutsTheUnitsWhereTheUserManagerLooksAndAValidAutostartEntry) {
  TemporaryFolder home;
  ProcessResult installed = install((home.path() / ".local").string(), "", home.path().string());
  ASSERT_EQ(installed.exitStatus, 0) << installed.output << installed.errorOutput;
  fs::path units = home.path() / ".config/systemd/user";
  EXPECT_TRUE(fs::is_regular_file(units / "kavelo.timer"));
  EXPECT_EQ(execStart(units / "kavelo.service"), "ExecStart=" + (home.path() / ".local/bin/kavelo").string());
  EXPECT_FALSE(fs::exists(home.path() / ".local/lib/systemd"));

  fs::path entry = home.path() / ".local/share/kavelo/kavelo.desktop";
  std::string text = TemporaryMachine::readHostFile(entry);
  fs::path login = home.path() / ".local/libexec/kavelo-login";
  EXPECT_NE(text.find("\nExec=" + login.string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(::access(login.c_str(), X_OK), 0);
  std::optional<fs::path> validate = onPath("desktop-file-validate");
  if (!validate) GTEST_SKIP() << "desktop-file-validate is not installed (tools/ensure-deps installs it)";
  ProcessResult validated = runProcess(validate->string(), {{entry.string()}, {}, "", ErrorStream::Captured});
  EXPECT_EQ(validated.exitStatus, 0);
  EXPECT_EQ(validated.output + validated.errorOutput, "");
}

// What the user manager says, as a systemctl of the test's own: each
// answer is a file in `answers` whose first line is what it prints and whose
// name is the unit asked about ("kavelo.service", "graphical-session.target").
struct LoginCase {
  const char* name;
  std::string serviceEnabled;  // "yes", "no"
  std::string timerEnabled;
  std::string session;         // what is-active says of graphical-session.target
  bool kaveloRuns;
  bool timerStarted;
};

TEST(LoginScript, RunsKaveloOnlyWhereTheServiceDoesNotAndStartsTheTimerWhenItDoes) {
  const std::vector<LoginCase> cases = {
      {"nothing enabled, a desktop without the target (Xfce)", "no", "no", "inactive", true, false},
      {"the service enabled, the target not started: the service never runs", "yes", "no", "inactive", true, false},
      {"the service enabled, the target started (GNOME): the service makes the run", "yes", "yes", "active", false, false},
      {"the target still starting counts as started", "yes", "no", "activating", false, false},
      {"the target started but the service not enabled", "no", "no", "active", true, false},
      {"the timer enabled on a desktop without the target: started here", "yes", "yes", "inactive", true, true},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    fs::path bin = folder.path() / "bin", libexec = folder.path() / "libexec";
    fs::create_directories(bin);
    fs::create_directories(libexec);
    fs::copy_file(fs::path(KAVELO_SOURCE_DIR) / "autostart/kavelo-login", libexec / "kavelo-login");
    fs::path log = folder.path() / "log";
    auto script = [&](const fs::path& path, const std::string& body) {
      std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
      ::chmod(path.c_str(), 0755);
    };
    script(bin / "kavelo", "echo kavelo >> '" + log.string() + "'");
    auto enabled = [](const std::string& answer) { return answer == "yes" ? "exit 0" : "exit 1"; };
    script(bin / "systemctl",
           "case \"$*\" in\n"
           "  *is-enabled*kavelo.service) " + std::string(enabled(c.serviceEnabled)) + ";;\n"
           "  *is-enabled*kavelo.timer) " + enabled(c.timerEnabled) + ";;\n"
           "  *is-active*graphical-session.target) echo " + c.session + "; [ " + c.session + " = active ];;\n"
           "  *start*kavelo.timer) echo timer >> '" + log.string() + "';;\n"
           "  *import-environment*) echo \"$*\" >> '" + log.string() + "';;\n"
           "  *) exit 1;;\n"
           "esac");
    ProcessResult ran = runProcess("/bin/sh", {{(libexec / "kavelo-login").string()},
                                               {"PATH=" + bin.string() + ":/usr/bin:/bin"},
                                               "",
                                               ErrorStream::Captured});
    EXPECT_EQ(ran.exitStatus, 0) << ran.errorOutput;
    std::string logged = fs::exists(log) ? TemporaryMachine::readHostFile(log) : "";
    EXPECT_EQ(logged.find("kavelo") != std::string::npos, c.kaveloRuns) << logged;
    EXPECT_EQ(logged.find("timer") != std::string::npos, c.timerStarted) << logged;
    // The timer's runs get the session's variables before it starts.
    std::size_t imported = logged.find("import-environment XDG_CURRENT_DESKTOP");
    EXPECT_EQ(imported != std::string::npos, c.timerStarted) << logged;
    if (c.timerStarted) {
      EXPECT_LT(imported, logged.find("timer\n")) << logged;
    }
  }
}

}  // namespace
}  // namespace kavelo::testing
