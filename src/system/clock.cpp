// SPDX-License-Identifier: MIT
#include "system/clock.h"

#include <cmath>

namespace kavelo {

Single hundredthsToSeconds(std::uint32_t hundredths) {
  if (hundredths == 0) return 0.0f;
  // Scale t / 100 by 2^k until its whole part has 24 bits, round that whole
  // part once (ties to even) in integers, and scale back, which is exact.
  // Dividing in floating point first could round twice.
  constexpr std::uint64_t lowest24 = 1u << 23;
  int k = 0;
  while ((static_cast<std::uint64_t>(hundredths) << k) / 100 < lowest24) ++k;
  std::uint64_t scaled = static_cast<std::uint64_t>(hundredths) << k;
  std::uint64_t whole = scaled / 100;
  std::uint64_t rest = scaled % 100;
  if (rest > 50 || (rest == 50 && (whole & 1) != 0)) ++whole;
  return std::ldexp(static_cast<Single>(whole), -k);
}

}  // namespace kavelo
