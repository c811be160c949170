// SPDX-License-Identifier: MIT
// tools/ensure-deps, which make and make test run first: what it asks for
// each purpose, what it says before it installs, and how it fails where it
// cannot install. It runs here on a PATH of stand-ins, so nothing is ever
// installed and the system's own package tools are never asked.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

enum class Tool : std::uint8_t { DpkgQuery, AptGet, Sudo };

struct Host {
  bool root = true;
  std::vector<Tool> tools;
  std::string missing;  // the packages the stand-in dpkg-query calls missing, one a line
};

class EnsureDeps {
 public:
  explicit EnsureDeps(const Host& host) : bin_(folder_.path() / "bin") {
    fs::create_directories(bin_);
    for (const char* grep : {"/usr/bin/grep", "/bin/grep"}) {
      if (fs::exists(grep)) {
        fs::create_symlink(grep, bin_ / "grep");
        break;
      }
    }
    script("id", std::string("echo ") + (host.root ? "0" : "1000"));
    std::ofstream(folder_.path() / "missing") << host.missing;
    for (Tool tool : host.tools) {
      switch (tool) {
        // The package is the third argument, and -x matches whole lines only. With "cmake\n"
        // missing, a question about cmake prints nothing and one about make prints the installed
        // status.
        case Tool::DpkgQuery:
          // dpkg-query -W -f=${Status} PACKAGE
          script("dpkg-query", "grep -qx \"$3\" " + (folder_.path() / "missing").string() +
                                   " || printf 'install ok installed'");
          break;
        case Tool::AptGet:
          script("apt-get", "echo \"apt-get $*\" >> " + callsFile().string());
          break;
        case Tool::Sudo:
          // The command handed to sudo is written down but not run, so "sudo apt-get update"
          // leaves one line in the calls file, not a second one from apt-get.
          script("sudo", "echo \"sudo $*\" >> " + callsFile().string());
          break;
      }
    }
  }

  ProcessResult run(const std::string& purpose) const {
    return runProcess("/bin/sh", {{std::string(KAVELO_SOURCE_DIR) + "/tools/ensure-deps", purpose},
                                  {"PATH=" + bin_.string()},
                                  "",
                                  ErrorStream::Captured});
  }
  // Every apt-get or sudo call, one a line.
  std::string calls() const { return TemporaryMachine::readHostFile(callsFile()); }

 private:
  fs::path callsFile() const { return folder_.path() / "calls"; }
  // The temporary stream is closed before the chmod, so the script is complete and no longer open
  // for writing when it is first executed. The execute bits are needed because a new file from
  // ofstream has none.
  void script(const std::string& name, const std::string& body) const {
    fs::path path = bin_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // Must stay declared before bin_, whose initialiser uses its path.
  TemporaryFolder folder_;
  fs::path bin_;
};

TEST(EnsureDepsTest, AsksForWhatThePurposeNeedsAndSaysWhatItInstalls) {
  struct Case {
    const char* name;
    Host host;
    std::string purpose;
    int exitStatus;
    std::string saysOnOutput;  // "" for nothing at all
    std::string calls;
  };
  // The second and third rows miss the same packages and differ only in purpose. The expected
  // order is the script's own, not that of the missing file: the last row lists pcmanfm-qt first,
  // yet tmux is named and installed first.
  const std::vector<Case> cases = {
      {"nothing missing", {true, {Tool::DpkgQuery, Tool::AptGet}, ""}, "test", 0, "", ""},
      {"building needs no test tools", {true, {Tool::DpkgQuery, Tool::AptGet}, "libgtest-dev\nlintian\n"}, "build", 0,
       "", ""},
      {"root installs with apt-get", {true, {Tool::DpkgQuery, Tool::AptGet}, "libgtest-dev\nlintian\n"}, "test", 0,
       "needed and missing: libgtest-dev lintian\n",
       "apt-get update -qq\napt-get install -y -qq libgtest-dev lintian\n"},
      {"a user with sudo installs with sudo", {false, {Tool::DpkgQuery, Tool::AptGet, Tool::Sudo}, "cmake\n"}, "build",
       0, "needed and missing: cmake\n",
       "sudo apt-get update -qq\nsudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake\n"},
      {"a desktop's program without its recommendations", {true, {Tool::DpkgQuery, Tool::AptGet}, "pcmanfm-qt\ntmux\n"},
       "test", 0, "needed and missing: tmux pcmanfm-qt\n",
       "apt-get update -qq\napt-get install -y -qq tmux\napt-get install -y -qq --no-install-recommends pcmanfm-qt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnsureDeps deps(c.host);
    ProcessResult run = deps.run(c.purpose);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output << run.errorOutput;
    EXPECT_EQ(run.errorOutput, "");
    // Finding "" succeeds in any text, so a case that expects silence needs the exact comparison.
    if (c.saysOnOutput.empty()) {
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_NE(run.output.find(c.saysOnOutput), std::string::npos) << run.output;
    }
    EXPECT_EQ(deps.calls(), c.calls);
  }
}

TEST(EnsureDepsTest, WhereItCannotInstallNamesThePackagesAndTheCommandAndFails) {
  struct Case {
    const char* name;
    Host host;
    std::string why;
  };
  // Each row takes away one thing that installing needs. The second is root and has a sudo, which
  // does not make up for the absent apt-get.
  const std::vector<Case> cases = {
      {"a user without sudo", {false, {Tool::DpkgQuery, Tool::AptGet}, "tmux\nlintian\n"},
       "this is not root and there is no sudo"},
      {"no apt-get", {true, {Tool::DpkgQuery, Tool::Sudo}, "tmux\nlintian\n"}, "there is no apt-get"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnsureDeps deps(c.host);
    ProcessResult run = deps.run("test");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("needed and missing: tmux lintian\n"), std::string::npos) << run.output;
    EXPECT_NE(run.errorOutput.find("cannot install them (" + c.why + ")"), std::string::npos) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("  apt-get install tmux lintian\n"), std::string::npos) << run.errorOutput;
    // The refusal comes before any attempt: not even an update was called.
    EXPECT_EQ(deps.calls(), "");
  }
}

TEST(EnsureDepsTest, WithoutDpkgItChecksNothingAndSaysWhatIsNeeded) {
  // No dpkg-query on the PATH means that nothing can be asked, so the script names the needed
  // packages on the error output and still ends with 0.
  EnsureDeps deps({true, {}, ""});
  ProcessResult run = deps.run("build");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errorOutput.find("no dpkg here"), std::string::npos) << run.errorOutput;
  EXPECT_NE(run.errorOutput.find("g++ cmake make"), std::string::npos) << run.errorOutput;
}

TEST(EnsureDepsTest, UnknownPurposeIsRefused) {
  EnsureDeps deps({true, {Tool::DpkgQuery}, ""});
  // Status 2 tells a wrong purpose from the 1 of a failed installation. An empty purpose is
  // refused likewise.
  EXPECT_EQ(deps.run("everything").exitStatus, 2);
  EXPECT_EQ(deps.run("").exitStatus, 2);
}

}  // namespace
}  // namespace kavelo::testing
