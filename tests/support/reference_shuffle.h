// SPDX-License-Identifier: MIT
#pragma once
// The shuffle worked out in whole numbers, independently of the run: what k
// passes do to a list, and which entry they choose.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavelo::testing {

struct ShuffleOutcome {
  std::vector<std::string> order;
  std::uint32_t lastDrawState = 0;
  int pickIndex = 0;
  std::string chosen;
  std::vector<std::pair<int, int>> exchanges;
};

// The passes one at a time: the generator's steps and the positions they
// draw among `entries` entries.
class ReferencePasses {
 public:
  explicit ReferencePasses(std::size_t entries) : entries_(entries) {}

  // One pass over the entries: the two positions it exchanged, from 1.
  std::pair<int, int> pass(std::vector<std::string>& entries) {
    lastDrawState_ = step();
    int a = position(step());
    int b = position(step());
    std::swap(entries[static_cast<std::size_t>(a - 1)], entries[static_cast<std::size_t>(b - 1)]);
    return {a, b};
  }
  std::uint32_t lastDrawState() const { return lastDrawState_; }
  int pickIndex() const { return static_cast<int>((static_cast<std::uint64_t>(lastDrawState_) * entries_) >> 24); }

 private:
  std::uint32_t step() { return state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFFu; }
  int position(std::uint32_t s) const {
    int p = static_cast<int>((static_cast<std::uint64_t>(s) * entries_) >> 24);
    return p < 1 ? static_cast<int>(entries_) : p;
  }

  std::uint64_t entries_;
  std::uint32_t state_ = 327680;
  std::uint32_t lastDrawState_ = 0;
};

inline ShuffleOutcome referenceShuffle(std::vector<std::string> entries, long passes) {
  ReferencePasses reference(entries.size());
  ShuffleOutcome outcome;
  for (long pass = 0; pass < passes; ++pass) outcome.exchanges.push_back(reference.pass(entries));
  outcome.lastDrawState = reference.lastDrawState();
  outcome.pickIndex = reference.pickIndex();
  int slot = outcome.pickIndex < 1 ? static_cast<int>(entries.size()) : outcome.pickIndex;
  outcome.chosen = entries[static_cast<std::size_t>(slot - 1)];
  outcome.order = std::move(entries);
  return outcome;
}

// The pass counts a run's report of them can stand for. The count is a
// Single: shown in full below 10^7, and from there to seven digits
// ("1.014189E+07"), which stands for every count that rounds to it; from
// 2^24 on the count no longer grows, and such a report ("1.677722E+07")
// cannot tell how many passes were made.
struct PassCounts {
  long fewest = 0;
  long most = 0;
};

inline std::optional<PassCounts> passCountsShown(const std::string& shown) {
  if (shown.find('E') == std::string::npos) return PassCounts{std::stol(shown), std::stol(shown)};
  const auto around = static_cast<long>(std::stod(shown));
  const PassCounts counts{around - 5, around + 5};
  if (counts.most >= (1L << 24) - 1) return std::nullopt;
  return counts;
}

// Of the counts, the one whose passes leave the entries in `order`.
inline std::optional<long> passesLeaving(std::vector<std::string> entries, PassCounts counts,
                                         const std::vector<std::string>& order) {
  ReferencePasses reference(entries.size());
  for (long pass = 0; pass < counts.fewest; ++pass) reference.pass(entries);
  for (long pass = counts.fewest;; ++pass) {
    if (entries == order) return pass;
    if (pass == counts.most) return std::nullopt;
    reference.pass(entries);
  }
}

}  // namespace kavelo::testing
