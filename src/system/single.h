#pragma once
// Numbers of the run: every variable is a 32-bit IEEE single. Arithmetic
// between two stores is carried in 64 significant bits (long double on x86),
// and a result becomes the nearest Single, ties to even, only when stored.

#include <cstdint>

namespace kavelo {

using Single = float;
using Wide = long double;  // 64-bit significand: the intermediate precision

static_assert(sizeof(Single) == 4);

// The stored form of an intermediate result: nearest Single, ties to even.
inline Single store(Wide value) { return static_cast<Single>(value); }

// Largest whole number not above the unrounded value.
Wide floorToWhole(Wide value);

// Nearest whole number, ties to even, as a signed 16-bit table position;
// raises Overflow outside -32768..32767.
std::int16_t toTableIndex(Single value);

}  // namespace kavelo
