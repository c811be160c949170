// SPDX-License-Identifier: MIT
#pragma once
// The shuffle worked out in whole numbers, independently of the run: what k
// passes do to a list, and which entry they choose.

#include <cstdint>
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

inline ShuffleOutcome referenceShuffle(std::vector<std::string> entries, long passes) {
  const std::uint64_t n = entries.size();
  std::uint32_t state = 327680;
  auto step = [&] { return state = (state * 16598013u + 12820163u) & 0xFFFFFFu; };
  auto position = [&](std::uint32_t s) {
    int p = static_cast<int>((static_cast<std::uint64_t>(s) * n) >> 24);
    return p < 1 ? static_cast<int>(n) : p;
  };
  ShuffleOutcome outcome;
  for (long pass = 0; pass < passes; ++pass) {
    outcome.lastDrawState = step();
    int a = position(step());
    int b = position(step());
    outcome.exchanges.emplace_back(a, b);
    std::swap(entries[static_cast<std::size_t>(a - 1)], entries[static_cast<std::size_t>(b - 1)]);
  }
  outcome.pickIndex = static_cast<int>((static_cast<std::uint64_t>(outcome.lastDrawState) * n) >> 24);
  int slot = outcome.pickIndex < 1 ? static_cast<int>(n) : outcome.pickIndex;
  outcome.chosen = entries[static_cast<std::size_t>(slot - 1)];
  outcome.order = std::move(entries);
  return outcome;
}

}  // namespace kavelo::testing
