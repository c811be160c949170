// SPDX-License-Identifier: MIT
#pragma once
// The shuffle benchmarks' figures side by side: what each loop takes per
// pass, and the fused loop against the two references.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kavelo {

// The console report, and the nanoseconds per pass of every benchmark that
// counts them, by name.
class PassReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The four loops and the two ratios, with their targets.
  void printSummary() const;

 private:
  std::map<std::string, double> nanosPerPass_;
};

}  // namespace kavelo
