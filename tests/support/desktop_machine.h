// SPDX-License-Identifier: MIT
#pragma once
// A sample machine in a folder whose name a shell would take apart, with a
// session of its own around it: home, configuration and run-time folders
// in a temporary folder, a PATH of chosen tools, and none of the display,
// bus or desktop variables of the person running the tests.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temporary_machine.h"
#include "support/process.h"
#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/wait_until.h"

namespace kavelo::testing {

// Where the host's programs are, for tests that need a real one.
inline std::filesystem::path hostProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    std::filesystem::path path = std::filesystem::path(folder) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

class DesktopMachine {
 public:
  explicit DesktopMachine(const std::string& machineName = "m \xC3\xA4$'x y")
      : machine_(session_.path() / machineName) {
    for (const char* folder : {"home", "config", "config-dirs", "data", "cache", "bin", "work"})
      std::filesystem::create_directories(session_.path() / folder);
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }
  // A session's own programs (a settings daemon the bus started, a desktop
  // told to end) may still write their settings into the folder once the
  // session is over; the folder goes only once none is left.
  ~DesktopMachine() {
    waitUntil([this] { return !anyProcessOfTheSession(); }, std::chrono::seconds(10));
  }
  DesktopMachine(const DesktopMachine&) = delete;
  DesktopMachine& operator=(const DesktopMachine&) = delete;

  SampleMachine& machine() { return machine_; }
  std::filesystem::path picture() const { return machine_.onC("windows/temp.jpg"); }
  std::filesystem::path bin() const { return session_.path() / "bin"; }
  std::filesystem::path config() const { return session_.path() / "config"; }
  std::filesystem::path work() const { return session_.path() / "work"; }
  std::filesystem::path runtime() const { return session_.path() / "runtime"; }
  std::string read(const std::filesystem::path& path) const { return TemporaryMachine::readHostFile(path); }

  // The host's own program of that name on this session's PATH; false
  // when the host has none.
  bool linkTool(const std::string& name) const {
    std::filesystem::path real = hostProgram(name);
    if (real.empty()) return false;
    std::filesystem::create_symlink(real, bin() / name);
    return true;
  }
  // A tool of the test's own: a script for the host's sh.
  void fakeTool(const std::string& name, const std::string& body) const {
    std::filesystem::path path = bin() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // The environment changes of this session, then the caller's.
  std::vector<std::string> environment(const std::vector<std::string>& changes = {}) const {
    std::vector<std::string> all = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                                    "DESKTOP_SESSION", "XDG_SESSION_TYPE", "SWAYSOCK", "XAUTHORITY",
                                    "KAVELO_DESKTOP", "COMSPEC", "NO87", "LC_ALL", "LANGUAGE"};
    const std::filesystem::path& root = session_.path();
    all.insert(all.end(), {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + config().string(),
                           "XDG_CONFIG_DIRS=" + (root / "config-dirs").string(),
                           "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                           "XDG_RUNTIME_DIR=" + runtime().string(), "PATH=" + bin().string(),
                           // The UTF-8 locale of a desktop session.
                           "LANG=C.UTF-8", machine_.setting()});
    all.insert(all.end(), changes.begin(), changes.end());
    return all;
  }

  // The built kavelo in this session, its standard error kept.
  ProcessResult runKavelo(const std::vector<std::string>& changes = {}) const {
    return runProcess(KAVELO_BINARY, ProcessOptions{{}, environment(changes), "", ErrorStream::Captured});
  }

  // `script` run by sh under a private session bus of its own, with the
  // host's tools on PATH; "$1" is the built kavelo on this session's PATH,
  // "$2" the work folder for what the script leaves.
  ProcessResult runOnPrivateBus(const std::string& script, const std::vector<std::string>& changes = {}) const {
    std::vector<std::string> changed = environment(changes);
    changed.push_back("PATH=/usr/bin:/bin");
    std::string kavelo = "kavelo() { PATH=" + shellQuoted(bin().string()) + " \"$KAVELO\"; }\n";
    return runProcess(hostProgram("dbus-run-session").string(),
                      ProcessOptions{{"--", "/bin/sh", "-c", "KAVELO=$1; W=$2\n" + kavelo + script, "sh",
                                      KAVELO_BINARY, work().string()},
                                     changed,
                                     "",
                                     ErrorStream::Captured});
  }

 private:
  // Whether a process of this user still has the session's settings folder
  // in its environment, as every program the session started has.
  bool anyProcessOfTheSession() const {
    const std::string mark = "XDG_CONFIG_HOME=" + config().string();
    std::error_code ignored;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string pid = process.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environ(process.path() / "environ");
      for (std::string variable; std::getline(environ, variable, '\0');)
        if (variable == mark) return true;
    }
    return false;
  }

  TemporaryFolder session_;
  SampleMachine machine_;
};

}  // namespace kavelo::testing
