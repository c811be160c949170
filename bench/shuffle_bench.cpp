// SPDX-License-Identifier: MIT
// Shuffle passes through the real machinery (break check, string space, the
// host clock), by the step table and by the fused loop, against two
// reference loops over 500 entries: a naive one and a bare one. Each
// measurement runs a shuffle the way the run does: from a reading until the
// clock has passed the next whole second. Passes are counted exactly: the
// run's by its clock readings (one per pass, and one for the deadline), the
// references by their own counters; swapCount stops at 2^24 and cannot say.
// The time per pass is the thread's own running time over its passes.

#include "shuffle_bench.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/shuffle_fused.h"
#include "platform/clock/host_time_of_day.h"
#include "support/fakes.h"
#include "system/random_generator.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

constexpr int entries = 500;

std::string pictureName(int i) { return "achtergrond-" + std::to_string(i) + ".jpg"; }

// The time the loop itself ran: on a busy machine a loop is put aside now
// and then, and the passes it did not make then are not its cost.
double runningSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void reportPasses(benchmark::State& state, double passes, double seconds) {
  state.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgIterations);
  state.counters["ns_per_pass"] = seconds * 1e9 / passes;
}

// The host's clock, counting what the run asks of it.
class CountedHostTime final : public TimeOfDay {
 public:
  DosTime systemTime() override {
    ++readings;
    return host_.systemTime();
  }
  bool moveOn(DosTime& last) override {
    ++readings;
    return host_.moveOn(last);
  }
  std::uint64_t readings = 0;

 private:
  HostTimeOfDay host_;
};

// The run's own steps 19 to 32 on the host clock, its passes made as `passes`
// says.
void runShuffle(benchmark::State& state, Passes passes) {
  StringSpace::instance().reset();
  testing::FakePlatform fakes;
  CountedHostTime hostTime;
  Platform platform{fakes.files, hostTime, fakes.video, fakes.dos, fakes.loader, {}};
  auto frame = std::make_unique<Frame>(platform);
  ProgramRun& run = frame->run();
  for (int i = 1; i <= entries; ++i)
    run.vars.entryTable.entrySlot(static_cast<Single>(i)) = ProgramString::fromBytes(pictureName(i));
  run.vars.entryCount = entries;
  if (passes == Passes::Fused && !fusedPassesApply(run)) state.SkipWithError("the fused loop does not apply");
  double counted = 0;
  double seconds = 0;
  for (auto _ : state) {
    hostTime.readings = 0;
    double start = runningSeconds();
    runSteps(run, 19, 32, passes);
    seconds += runningSeconds() - start;
    // One reading takes the deadline, then one per pass.
    counted += static_cast<double>(hostTime.readings - 1);
  }
  reportPasses(state, counted, seconds);
  frame.reset();
  StringSpace::instance().reset();
}

void BM_StepTable(benchmark::State& state) { runShuffle(state, Passes::Stepwise); }
void BM_FusedLoop(benchmark::State& state) { runShuffle(state, Passes::Fused); }

// Reading the time as a naive program would: the real-time clock and a
// broken-down local time every pass.
double naiveSecondsSinceMidnight() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  tm local{};
  localtime_r(&t.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(t.tv_nsec / 10000000) / 100;
}

// One pass's three draws as the run makes them, in whole numbers: the draw
// itself and the two positions.
struct Draws {
  std::size_t a;
  std::size_t b;
};

inline Draws drawPass(std::uint32_t& seed) {
  seed = RandomGenerator::following(seed);
  seed = RandomGenerator::following(seed);
  std::size_t a = seed * static_cast<std::uint64_t>(entries) >> 24;
  seed = RandomGenerator::following(seed);
  std::size_t b = seed * static_cast<std::uint64_t>(entries) >> 24;
  return {a, b};
}

double coarseSeconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return static_cast<double>(t.tv_sec % 86400) + static_cast<double>(t.tv_nsec / 10000000) / 100;
}

void BM_NaiveLoop(benchmark::State& state) {
  std::vector<std::string> table;
  for (int i = 1; i <= entries; ++i) table.push_back(pictureName(i));
  std::uint32_t seed = RandomGenerator::initialState;
  double passes = 0;
  double seconds = 0;
  for (auto _ : state) {
    double start = runningSeconds();
    double deadline = static_cast<double>(static_cast<long>(naiveSecondsSinceMidnight())) + 1;
    long count = 0;
    do {
      ++count;
      auto [a, b] = drawPass(seed);
      std::string first = table[b];
      std::string second = table[a];
      table[a] = first;
      table[b] = second;
    } while (!(naiveSecondsSinceMidnight() > deadline));
    seconds += runningSeconds() - start;
    passes += static_cast<double>(count);
  }
  benchmark::DoNotOptimize(table);
  reportPasses(state, passes, seconds);
}

void BM_BareLoop(benchmark::State& state) {
  std::vector<int> table(entries);
  for (int i = 0; i < entries; ++i) table[static_cast<std::size_t>(i)] = i;
  std::uint32_t seed = RandomGenerator::initialState;
  double passes = 0;
  double seconds = 0;
  for (auto _ : state) {
    double start = runningSeconds();
    double deadline = static_cast<double>(static_cast<long>(coarseSeconds())) + 1;
    long count = 0;
    do {
      ++count;
      auto [a, b] = drawPass(seed);
      std::swap(table[a], table[b]);
    } while (!(coarseSeconds() > deadline));
    seconds += runningSeconds() - start;
    passes += static_cast<double>(count);
  }
  benchmark::DoNotOptimize(table);
  reportPasses(state, passes, seconds);
}

// The loops that are compared take turns, a few rounds of each, so that a
// busy spell of the machine falls on all of them alike; the summary takes
// each one's best round.
constexpr int rounds = 3;

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_StepTable", BM_StepTable)->Iterations(2)->Unit(benchmark::kMillisecond);
  for (int round = 0; round < rounds; ++round) {
    benchmark::RegisterBenchmark("BM_FusedLoop", BM_FusedLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BareLoop", BM_BareLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NaiveLoop", BM_NaiveLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace kavelo
