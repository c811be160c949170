// SPDX-License-Identifier: MIT
#pragma once
// The benchmarks' figures side by side: what each shuffle loop takes per
// pass, the fused loop against the two references, and the whole run
// against the floor of its work.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kavelo {

// The console report, and the figures that are compared at the end: the
// nanoseconds per pass of every benchmark that counts them, by name, and
// the whole run's against its floor.
class PassReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The four loops and their ratios, then the whole run, with the targets.
  void printSummary() const;

 private:
  void printShuffle() const;
  void printWholeRun() const;

  std::map<std::string, double> nanosPerPass_;
  std::map<std::string, double> wholeRun_;
};

}  // namespace kavelo
