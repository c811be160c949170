// SPDX-License-Identifier: MIT
#pragma once
// The shuffle worked out in whole numbers, independently of the run: what k
// passes do to a list, and which entry they choose.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavelo::testing {

// The shuffle pass by pass, for a caller that looks at the outcome after
// each of several numbers of passes.
class ReferenceShuffler {
 public:
  explicit ReferenceShuffler(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  // One pass: a draw, then the exchange of the positions the next two give.
  std::pair<int, int> pass() {
    lastDrawState_ = step();
    int a = position(step());
    int b = position(step());
    std::swap(entries_[static_cast<std::size_t>(a - 1)], entries_[static_cast<std::size_t>(b - 1)]);
    ++passes_;
    return {a, b};
  }

  long passes() const { return passes_; }
  std::uint32_t lastDrawState() const { return lastDrawState_; }
  const std::vector<std::string>& order() const { return entries_; }
  int pickIndex() const {
    return static_cast<int>((static_cast<std::uint64_t>(lastDrawState_) * entries_.size()) >> 24);
  }
  const std::string& chosen() const { return entries_[static_cast<std::size_t>(slot(pickIndex()) - 1)]; }

 private:
  std::uint32_t step() { return state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFFu; }
  int slot(int p) const { return p < 1 ? static_cast<int>(entries_.size()) : p; }
  int position(std::uint32_t s) const {
    return slot(static_cast<int>((static_cast<std::uint64_t>(s) * entries_.size()) >> 24));
  }

  std::vector<std::string> entries_;
  std::uint32_t state_ = 327680;
  std::uint32_t lastDrawState_ = 0;
  long passes_ = 0;
};

struct ShuffleOutcome {
  std::vector<std::string> order;
  std::uint32_t lastDrawState = 0;
  int pickIndex = 0;
  std::string chosen;
  std::vector<std::pair<int, int>> exchanges;
};

inline ShuffleOutcome referenceShuffle(std::vector<std::string> entries, long passes) {
  ReferenceShuffler shuffler(std::move(entries));
  ShuffleOutcome outcome;
  for (long pass = 0; pass < passes; ++pass) outcome.exchanges.push_back(shuffler.pass());
  outcome.lastDrawState = shuffler.lastDrawState();
  outcome.pickIndex = shuffler.pickIndex();
  outcome.chosen = shuffler.chosen();
  outcome.order = shuffler.order();
  return outcome;
}

}  // namespace kavelo::testing
