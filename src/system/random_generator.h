// SPDX-License-Identifier: MIT
#pragma once
// The RandomGenerator: a fixed 24-bit linear congruential sequence. Nothing
// seeds it, so every run draws the same values.

#include <cstdint>

#include "system/single.h"

namespace kavelo {

class RandomGenerator {
 public:
  static constexpr std::uint32_t initialState = 327680;  // 050000h
  static constexpr std::uint32_t multiplier = 16598013;  // fd43fdh
  static constexpr std::uint32_t increment = 12820163;   // c39ec3h
  static constexpr std::uint32_t modulus = 1u << 24;

  Single nextRandom() {
    randomState = following(randomState);
    return drawOf(randomState);
  }

  // The state after `state`, and the draw a state gives.
  static constexpr std::uint32_t following(std::uint32_t state) {
    return (state * multiplier + increment) & (modulus - 1);
  }
  static constexpr Single drawOf(std::uint32_t state) {
    // Every state is a Single, and dividing by 2^24 is exact.
    return static_cast<Single>(state) * (1.0f / static_cast<Single>(modulus));
  }

  std::uint32_t randomState = initialState;
};

}  // namespace kavelo
