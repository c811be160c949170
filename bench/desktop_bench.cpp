// SPDX-License-Identifier: MIT
// Telling GNOME of a new picture, as a run does after its end, on a
// private session bus with the real dconf behind it: the one change of
// both keys and the read-back. The bus and the settings are the
// benchmark's own, never the desktop of whoever runs it.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_background.h"
#include "platform/machine/environment.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// The variables a private session changes, given back as they were when
// it ends, for the benchmarks after it.
constexpr const char* sessionVariables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                                            "GSETTINGS_BACKEND", "DCONF_PROFILE", "DISPLAY",
                                            "WAYLAND_DISPLAY", "KAVELO_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"};

// A session bus of this process's own, with HOME and the configuration
// folder in a temporary folder, set in this process's environment so the
// tools it starts use them.
class PrivateSession {
 public:
  PrivateSession() {
    for (const char* name : sessionVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const char* folder : {"home", "config", "runtime"})
      std::filesystem::create_directories(folder_.path() / folder);
    std::filesystem::permissions(folder_.path() / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (folder_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_.path() / "runtime").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "dconf", 1);
    for (const char* name : {"DCONF_PROFILE", "DISPLAY", "WAYLAND_DISPLAY", "KAVELO_DESKTOP"}) ::unsetenv(name);
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (daemon == nullptr) return;
    char address[512] = {}, pid[32] = {};
    bool read =
        std::fgets(address, sizeof address, daemon) != nullptr && std::fgets(pid, sizeof pid, daemon) != nullptr;
    ::pclose(daemon);
    if (!read) return;
    std::string bus(address);
    while (!bus.empty() && bus.back() == '\n') bus.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    pid_ = std::atoi(pid);
  }
  ~PrivateSession() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  bool ready() const { return pid_ > 0; }
  std::filesystem::path picture() const {
    std::filesystem::path path = folder_.path() / "m a/c/windows/temp.jpg";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01", 13);
    return path;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  testing::TemporaryFolder folder_;
  int pid_ = 0;
};

void BM_TellGnome(benchmark::State& state) {
  PrivateSession session;
  if (!session.ready()) {
    state.SkipWithError("no dbus-daemon to make a private session bus with");
    return;
  }
  std::filesystem::path picture = session.picture();
  DesktopChoice gnome{Desktop::Gnome, DesktopRequest::ByName, "gnome", "gnome"};
  EnvironmentLookup environment = processEnvironment();
  // The first change starts dconf's service; a login's run finds it running.
  std::ostringstream first;
  showOnDesktop(picture, gnome, environment, first);
  for (auto _ : state) {
    std::ostringstream errors;
    DesktopOutcome outcome = showOnDesktop(picture, gnome, environment, errors);
    if (outcome.told != DesktopTold::Shown) {
      state.SkipWithError(("GNOME was not told: " + first.str() + errors.str()).c_str());
      return;
    }
  }
}

}  // namespace

// The target: under 20 ms a run.
BENCHMARK(BM_TellGnome)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace kavelo
