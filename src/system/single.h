// SPDX-License-Identifier: MIT
#pragma once
// Numbers of the run: every variable is a 32-bit IEEE single. Arithmetic
// between two stores is carried at a higher precision, and a result becomes
// the nearest Single, ties to even, only when it is stored.
//
// Every expression of the run is one operation on two Singles (a sum, a
// difference, a product of a draw and a count), and a double holds each of
// them exactly, so double gives the same stored values as the 64-bit
// intermediates of a numeric coprocessor, and is far cheaper on the host.

#include <cmath>
#include <cstdint>

#include "system/runtime_error.h"

namespace kavelo {

using Single = float;
using Wide = double;

static_assert(sizeof(Single) == 4);

// The stored form of an intermediate result: nearest Single, ties to even.
inline Single store(Wide value) { return static_cast<Single>(value); }

// Largest whole number not above the unrounded value.
inline Wide floorToWhole(Wide value) {
  // Whole values within 2^62 floor by truncation and one correction; the
  // library call is only for the rest.
  if (std::fabs(value) < 4.0e18) {
    Wide truncated = static_cast<Wide>(static_cast<std::int64_t>(value));
    return truncated > value ? truncated - 1 : truncated;
  }
  return std::floor(value);
}

// Nearest whole number, ties to even, as a signed 16-bit table position;
// raises Overflow outside -32768..32767.
inline std::int16_t toTableIndex(Single value) {
  // A whole number in range, as every position of the run is, needs no
  // rounding.
  if (value >= -32768.0f && value <= 32767.0f) {
    auto whole = static_cast<std::int16_t>(value);
    if (static_cast<Single>(whole) == value) return whole;
  }
  // nearbyint follows the rounding mode, which is to nearest, ties to even.
  Wide nearest = std::nearbyint(static_cast<Wide>(value));
  if (!(nearest >= -32768.0 && nearest <= 32767.0)) raiseError(Overflow);
  return static_cast<std::int16_t>(nearest);
}

}  // namespace kavelo
