// SPDX-License-Identifier: MIT
// COPY of a picture by the built kavelo-command against `cp` followed by
// `sync` of the copy (`sync FILE`, which writes out that file alone, so that
// what others on the machine have written does not count), on the same
// file system, side by side in each pass:
// the wall time and the CPU time (user and system) of each, and their
// ratios. The sizes are 200 KB, 20 MB and 2 GB; the 2 GB case runs only
// where the disk has room for the source and two copies, and every file is
// removed afterwards.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

struct Cost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
};

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Runs a program to its end with no output: its wall and CPU time.
Cost runToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  Cost cost;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  posix_spawn_file_actions_destroy(&actions);
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return cost;
}

// A picture of data throughout (no holes), written and synced once.
bool writePicture(const std::filesystem::path& path, std::uint64_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
    if (::write(fd, block.data(), count) != static_cast<ssize_t>(count)) {
      ::close(fd);
      return false;
    }
    done += count;
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::uint64_t freeBytes(const std::filesystem::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return 0;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

void BM_CopyAgainstCpAndSync(benchmark::State& state) {
  const auto bytes = static_cast<std::uint64_t>(state.range(0));
  testing::TemporaryMachine machine;
  const std::filesystem::path windows = machine.onC("WINDOWS");
  std::filesystem::create_directories(windows);
  if (freeBytes(windows) < 3 * bytes + (std::uint64_t{1} << 30)) {
    state.SkipWithError("not enough free disk for this size");
    return;
  }
  const std::filesystem::path source = windows / "big.jpg";
  if (!writePicture(source, bytes)) {
    state.SkipWithError("the picture could not be written");
    return;
  }
  const std::filesystem::path byCp = windows / "by-cp.jpg";
  const std::vector<std::string> environment = {"KAVELO_MACHINE=" + machine.root().string()};
  Cost kavelo;
  Cost cpAndSync;
  // Each replaces the copy the pass before it left, as COPY replaces
  // temp.jpg: the old file's end is part of the cost of either. Which goes
  // first alternates, so that neither always meets the fuller page cache.
  auto byCpAndSync = [&] {
    const Cost cp = runToEnd({"cp", source.string(), byCp.string()}, {});
    const Cost sync = runToEnd({"sync", byCp.string()}, {});
    cpAndSync.wallSeconds += cp.wallSeconds + sync.wallSeconds;
    cpAndSync.cpuSeconds += cp.cpuSeconds + sync.cpuSeconds;
  };
  // One pass of each first, untimed: both then replace a file of the
  // picture's size, with the source in the page cache.
  runToEnd({KAVELO_COMMAND_BINARY, "/C copy c:\\windows\\big.jpg c:\\windows\\temp.jpg"}, environment);
  runToEnd({"cp", source.string(), byCp.string()}, {});
  runToEnd({"sync", byCp.string()}, {});
  bool cpFirst = true;
  for (auto _ : state) {
    if (cpFirst) byCpAndSync();
    const Cost copy =
        runToEnd({KAVELO_COMMAND_BINARY, "/C copy c:\\windows\\big.jpg c:\\windows\\temp.jpg"}, environment);
    kavelo.wallSeconds += copy.wallSeconds;
    kavelo.cpuSeconds += copy.cpuSeconds;
    state.SetIterationTime(copy.wallSeconds);
    if (!cpFirst) byCpAndSync();
    cpFirst = !cpFirst;
  }
  if (std::filesystem::file_size(windows / "temp.jpg") != bytes) state.SkipWithError("the COPY did not copy");
  const auto passes = static_cast<double>(state.iterations());
  state.counters["copy_ms"] = kavelo.wallSeconds / passes * 1e3;
  state.counters["cp_sync_ms"] = cpAndSync.wallSeconds / passes * 1e3;
  state.counters["time_ratio"] = kavelo.wallSeconds / cpAndSync.wallSeconds;
  state.counters["copy_cpu_ms"] = kavelo.cpuSeconds / passes * 1e3;
  state.counters["cp_sync_cpu_ms"] = cpAndSync.cpuSeconds / passes * 1e3;
  state.counters["cpu_ratio"] = cpAndSync.cpuSeconds > 0 ? kavelo.cpuSeconds / cpAndSync.cpuSeconds : 0;
  // The machine folder goes with the fixture; the big files first, so that
  // a failure below leaves no gigabytes behind.
  std::filesystem::remove(source);
  std::filesystem::remove(byCp);
  std::filesystem::remove(windows / "temp.jpg");
}

BENCHMARK(BM_CopyAgainstCpAndSync)
    ->Arg(200 * 1024)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAgainstCpAndSync)
    ->Arg(20 * 1024 * 1024)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAgainstCpAndSync)
    ->Arg(std::int64_t{2} << 30)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo
