// SPDX-License-Identifier: MIT
// The peak memory of the built kavelo-command when its input is one line
// without end (`kavelo-command < /dev/zero`): it keeps what DOS reads of a
// line and passes over the rest, so the peak does not grow with the line.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

constexpr std::size_t lineMegabytes = 64;

void BM_PeakMemoryOfASessionOnAnEndlessLine(benchmark::State& state) {
  testing::TemporaryMachine machine;
  std::string variable = "KAVELO_MACHINE=" + machine.root().string();
  const std::vector<char> chunk(1024 * 1024, 'x');
  long peakKilobytes = 0;
  for (auto _ : state) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    char* argv[] = {const_cast<char*>(KAVELO_COMMAND_BINARY), nullptr};
    char* envp[] = {variable.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    posix_spawn(&child, KAVELO_COMMAND_BINARY, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    for (std::size_t megabyte = 0; megabyte < lineMegabytes; ++megabyte) {
      if (::write(input[1], chunk.data(), chunk.size()) < 0) break;
    }
    const std::string end = "\nexit\n";
    if (::write(input[1], end.data(), end.size()) < 0) state.SkipWithError("the session ended early");
    ::close(input[1]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
  }
  state.counters["line_MB"] = static_cast<double>(lineMegabytes);
  state.counters["peak_rss_kB"] = static_cast<double>(peakKilobytes);
}

BENCHMARK(BM_PeakMemoryOfASessionOnAnEndlessLine)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace kavelo
