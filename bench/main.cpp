// SPDX-License-Identifier: MIT
// The benchmarks, then the shuffle loops' figures side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "shuffle_bench.h"

namespace kavelo {

void PassReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    auto found = run.counters.find("ns_per_pass");
    if (found == run.counters.end()) continue;
    std::string name = run.benchmark_name();
    name = name.substr(0, name.find('/'));
    // A loop's best round: another program's work only ever slows a round.
    auto [held, first] = nanosPerPass_.try_emplace(name, found->second.value);
    if (!first) held->second = std::min(held->second, found->second.value);
  }
}

void PassReporter::printSummary() const {
  auto figure = [this](const char* name) {
    auto found = nanosPerPass_.find(name);
    return found == nanosPerPass_.end() ? 0.0 : found->second;
  };
  double steps = figure("BM_StepTable");
  double fused = figure("BM_FusedLoop");
  double naive = figure("BM_NaiveLoop");
  double bare = figure("BM_BareLoop");
  if (steps == 0 || fused == 0 || naive == 0 || bare == 0) return;
  std::printf("\nShuffle, ns per pass (500 entries, each loop's best round of this run):\n");
  std::printf("  step table %8.2f\n  fused loop %8.2f\n  naive loop %8.2f\n  bare loop  %8.2f\n", steps, fused,
              naive, bare);
  std::printf("Fused loop: %.2fx faster than the naive loop (at least 10x)\n", naive / fused);
  std::printf("            %.2fx the bare loop's time (at most 1.2x)\n", fused / bare);
  std::printf("            %.2fx faster than the step table\n", steps / fused);
}

}  // namespace kavelo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kavelo::PassReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
