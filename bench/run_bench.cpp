// SPDX-License-Identifier: MIT
// The run outside the shuffle, for a list of 500 entries: the time of
// everything else a run does (reading, reports, rewriting, both commands),
// and the peak memory of the built program.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "platform/exec/host_program_loader.h"
#include "platform/files/host_dos_files.h"
#include "platform/video/video_memory.h"
#include "support/fakes.h"
#include "support/sample_machine.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

// A list of 500 of the sample machine's pictures.
std::vector<std::string> benchList() {
  const char* names[] = {"molens.jpg", "tulpen.jpg", "strand.jpg", "bos.jpg"};
  std::vector<std::string> list;
  for (int i = 0; i < 500; ++i) list.emplace_back(names[i % 4]);
  return list;
}

// A clock on which the shuffle ends after its first pass: every reading
// after the deadline was taken lies past it.
class OnePassTime : public TimeOfDay {
 public:
  DosTime systemTime() override {
    ++calls_;
    return calls_ <= 2 ? DosTime{12, 0, 0, 50} : DosTime{12, 0, 1, 1};
  }

 private:
  int calls_ = 0;
};

// The commands' own output goes nowhere, as a redirected run's would.
class QuietOutput {
 public:
  QuietOutput() : saved_(dup(1)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_RunOutsideTheShuffle(benchmark::State& state) {
  testing::SampleMachine machine;
  machine.setList(benchList());
  MachineFolder folder(machine.root());
  for (auto _ : state) {
    StringSpace::instance().reset();
    testing::RecordingDosConsole dos;
    OnePassTime time;
    HostDosFiles files(folder);
    HostProgramLoader loader(folder, ChildConsole::Inherited);
    VideoMemory video;
    Environment environment{machine.setting()};
    Platform platform{files, time, video, dos, loader, environment};
    int status = 0;
    {
      QuietOutput quiet;
      auto frame = std::make_unique<Frame>(platform);
      status = frame->startUp();
    }
    if (status != 0) state.SkipWithError("the run failed");
  }
  StringSpace::instance().reset();
}

void BM_PeakMemoryOfARun(benchmark::State& state) {
  testing::SampleMachine machine;
  machine.setList(benchList());
  std::string variable = machine.setting();
  for (auto _ : state) {
    char* argv[] = {const_cast<char*>(KAVELO_BINARY), nullptr};
    char* envp[] = {variable.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    posix_spawn(&child, KAVELO_BINARY, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  long peakKilobytes = usage.ru_maxrss;
  state.counters["peak_rss_kB"] = static_cast<double>(peakKilobytes);
}

BENCHMARK(BM_RunOutsideTheShuffle)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PeakMemoryOfARun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kavelo
