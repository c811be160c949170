// SPDX-License-Identifier: MIT
// The benchmarks, then the shuffle loops' figures side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "shuffle_bench.h"

namespace kavelo {

// The library hands over finished runs in batches, so both maps fill up over many calls and are
// complete only once all benchmarks have ended.
void PassReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    std::string name = run.benchmark_name();
    // The library appends settings to the name: "BM_FusedLoop/iterations:2" is cut to
    // "BM_FusedLoop", the key the summary looks up, and all rounds of a loop share it.
    name = name.substr(0, name.find('/'));
    if (name == "BM_WholeRunOnATerminal") {
      // A later report of the same counter replaces the earlier one; no best is kept here, since
      // the benchmark has already worked out its own medians and bests.
      for (const auto& [counter, value] : run.counters) wholeRun_[counter] = value.value;
      continue;
    }
    // Benchmarks that count no passes, such as the COPY ones, stop here.
    auto found = run.counters.find("ns_per_pass");
    if (found == run.counters.end()) continue;
    // A loop's best round: another program's work only ever slows a round.
    auto [held, first] = nanosPerPass_.try_emplace(name, found->second.value);
    // Rounds of 12.0, 11.0 and 11.5 ns leave 11.0.
    if (!first) held->second = std::min(held->second, found->second.value);
  }
}

void PassReporter::printSummary() const {
  printShuffle();
  printWholeRun();
}

namespace {

// A figure the benchmarks gave, 0 for one that did not run.
double figureIn(const std::map<std::string, double>& figures, const char* name) {
  // A lookup with find, as the map is const and a missing name must not become an entry.
  auto found = figures.find(name);
  return found == figures.end() ? 0.0 : found->second;
}

}  // namespace

void PassReporter::printShuffle() const {
  auto figure = [this](const char* name) { return figureIn(nanosPerPass_, name); };
  double steps = figure("BM_StepTable");
  double fused = figure("BM_FusedLoop");
  double naive = figure("BM_NaiveLoop");
  double bare = figure("BM_BareLoop");
  // A filter on the command line can leave a loop out; without all four the ratios would mean
  // nothing or divide by zero.
  if (steps == 0 || fused == 0 || naive == 0 || bare == 0) return;
  std::printf("\nShuffle, ns of running time per pass (500 entries, each loop's best round of this run):\n");
  std::printf("  step table %8.2f\n  fused loop %8.2f\n  naive loop %8.2f\n  bare loop  %8.2f\n", steps, fused,
              naive, bare);
  // With naive 300, fused 20 and bare 18 this prints 15.00x, and 1.11x on the next line. The
  // targets are only text beside the figures; nothing here compares them.
  std::printf("Fused loop: %.2fx faster than the naive loop (at least 10x)\n", naive / fused);
  std::printf("            %.2fx the bare loop's time (at most 1.2x)\n", fused / bare);
  std::printf("            %.2fx faster than the step table\n", steps / fused);
}

void PassReporter::printWholeRun() const {
  auto figure = [this](const char* name) { return figureIn(wholeRun_, name); };
  double outsideMedian = figure("outside_ms_median");
  double floorBest = figure("floor_ms_best");
  // Both stay 0 when the benchmark was filtered out or returned early on a failed run, before
  // setting its counters.
  if (outsideMedian == 0 || floorBest == 0) return;
  std::printf("\nWhole run on an 80 x 25 terminal (500 pictures, no desktop), ms, this run:\n");
  std::printf("                             median     best\n");
  std::printf("  cost outside its window  %8.2f %8.2f   (median under 15)\n", outsideMedian,
              figure("outside_ms_best"));
  std::printf("  floor of the same work   %8.2f %8.2f   (at the run's moments)\n", figure("floor_ms_median"), floorBest);
  std::printf("    the same, back to back %8.2f %8.2f\n", figure("floor_back_to_back_ms_median"),
              figure("floor_back_to_back_ms_best"));
  std::printf("  time past the window end %8.2f            (median under 10)\n", figure("past_end_ms_median"));
  std::printf("Best cost outside the window: %.2fx the best floor at the run's moments (under 2x),\n"
              "  %.2fx the best floor back to back\n",
              figure("outside_ms_best") / floorBest, figure("outside_ms_best") / figure("floor_back_to_back_ms_best"));
  // Each figure is a median of its own, so the parts need not add up to the median outside the
  // window. A file never seen put in place shows as 0.00.
  std::printf("Where it goes (medians): %.2f before the window; after its end the list is in place at %.2f,\n"
              "  temp.jpg at %.2f, the record of the picture at %.2f, and the run has ended at %.2f\n",
              figure("before_ms_median"), figure("backgrnd.lst_placed_ms_median"), figure("temp.jpg_placed_ms_median"),
              figure("current-picture_placed_ms_median"), figure("past_end_ms_median"));
  std::printf("The coarse clock showed the window's end %.2f ms (median) after it came: window time, taken out\n",
              figure("clock_lag_ms_median"));
}

}  // namespace kavelo

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever is left for the next check is unknown.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kavelo::PassReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the runs and use the same reporter, which holds their figures.
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
