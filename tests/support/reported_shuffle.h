// SPDX-License-Identifier: MIT
#pragma once
// Whether the list a run of the built kavelo left is the order its report
// tells of, on a machine of any speed. The count of passes is a
// single-precision number printed to seven digits: below 16,777,216 the
// order those passes make is worked out from it (from 10,000,000 on, from
// each of the counts that print alike); at 16,777,216 the count stands
// still (printed 1.677722E+07) while the passes go on, so what holds for
// any number of passes is checked instead: the same entries in some order,
// and the chosen one the entry at the position of the last draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/format_single.h"
#include "support/numbered_pictures.h"
#include "support/reference_shuffle.h"

namespace kavelo::testing {

// The shuffle's report, as far as the run got with it.
struct ReportedShuffle {
  std::string passes;  // as printed: "123456", "1.298257E+07"
  bool drawn = false;  // whether the last draw and its pick were printed too
  std::string draw;    // ".5134567"
  long entries = 0;
  long pickIndex = 0;
  std::string chosen;
};

inline std::optional<ReportedShuffle> reportedShuffle(const std::string& output) {
  static const std::regex passes("Er zijn  ([.0-9E+-]+)  bestandsnamen verwisseld\r\n");
  static const std::regex draw(
      "RND  ([.0-9E+-]+)  X  ([0-9]+)  achtergronden = achtergrondnummer  ([0-9]+) \r\n"
      "Achtergrond wordt: (?:\r\n)?([^\r\n]*)\r\n");
  std::smatch found;
  if (!std::regex_search(output, found, passes)) return std::nullopt;
  ReportedShuffle report;
  report.passes = found[1];
  if (!std::regex_search(output, found, draw)) return report;
  report.drawn = true;
  report.draw = found[1];
  report.entries = std::stol(found[2]);
  report.pickIndex = std::stol(found[3]);
  report.chosen = found[4];
  return report;
}

// A count printed to seven digits, as the run prints a number.
inline std::string printedCount(long passes) { return formatSingle(static_cast<Single>(passes)).substr(1); }

// Whether the shuffle of `before` by some number of passes that the
// printed count stands for gives `after` and the reported draw.
inline bool madeByPassesPrintedAs(const ReportedShuffle& report, const std::vector<std::string>& before,
                                  const std::vector<std::string>& after, long most) {
  // Seven digits: from 10,000,000 on, up to ten counts print alike.
  const auto printed = static_cast<long>(std::stod(report.passes));
  const long fewest = std::max(0L, printed - 10);
  ReferenceShuffler shuffler(before);
  while (shuffler.passes() < fewest) shuffler.pass();
  for (; shuffler.passes() <= std::min(printed + 10, most); shuffler.pass()) {
    if (printedCount(shuffler.passes()) != report.passes || shuffler.order() != after) continue;
    if (!report.drawn) return true;
    std::string draw = formatSingle(static_cast<Single>(shuffler.lastDrawState()) / 16777216.0f).substr(1);
    if (report.draw == draw && report.pickIndex == shuffler.pickIndex() && report.chosen == shuffler.chosen())
      return true;
  }
  return false;
}

// Whether `after` is the order that the run which printed `output` made
// of `before`, and its report of the last draw agrees with it.
inline ::testing::AssertionResult isTheRunsOrder(const std::string& output, const std::vector<std::string>& before,
                                                 const std::vector<std::string>& after) {
  std::optional<ReportedShuffle> report = reportedShuffle(output);
  if (!report) return ::testing::AssertionFailure() << "the run reported no passes: " << output;
  // The count goes up by one in a single-precision number, which stops at
  // 16,777,216 while the passes go on.
  constexpr long lastExactCount = 16777216;
  if (report->passes != printedCount(lastExactCount)) {
    if (madeByPassesPrintedAs(*report, before, after, lastExactCount)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the order and draw of " << report->passes << " passes: " << output;
  }
  const auto n = static_cast<long>(before.size());
  if (!sameEntries(after, before)) return ::testing::AssertionFailure() << "not the same entries";
  if (!report->drawn) return ::testing::AssertionSuccess();
  if (report->entries != n) return ::testing::AssertionFailure() << "the report counts " << report->entries;
  // The draw is printed to seven digits: its pick is the whole part of
  // draw x entries, give or take the last digit.
  const double printed = std::stod(report->draw);
  const auto lowest = static_cast<long>(std::floor((printed - 1e-6) * static_cast<double>(n)));
  const auto highest = static_cast<long>(std::floor((printed + 1e-6) * static_cast<double>(n)));
  if (report->pickIndex < std::max(0L, lowest) || report->pickIndex > std::min(n - 1, highest))
    return ::testing::AssertionFailure() << "pick " << report->pickIndex << " from draw " << report->draw;
  const long slot = report->pickIndex < 1 ? n : report->pickIndex;
  if (report->chosen != after[static_cast<std::size_t>(slot - 1)])
    return ::testing::AssertionFailure() << "the chosen " << report->chosen << " is not entry " << slot;
  return ::testing::AssertionSuccess();
}

}  // namespace kavelo::testing
