// SPDX-License-Identifier: MIT
#pragma once
// The text form in which the run shows every number: a sign position ("-" or
// a blank), then at most seven significant digits, in fixed notation while
// they fit in seven places and in exponent notation (1.234567E-02) otherwise.

#include <string>

#include "system/single.h"

namespace kavelo {

// Sign position followed by the number text; 2 to 13 characters. Works from
// the exact value of the Single, so every bit pattern has one fixed answer.
std::string formatSingle(Single value);

}  // namespace kavelo
