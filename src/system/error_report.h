// SPDX-License-Identifier: MIT
#pragma once
// The fatal report: a line end, the message, for run-time errors the
// location text, and a line end, written to standard output.

#include <cstdint>
#include <string>

namespace kavelo {

// Segment and offset of the call in the program's code that failed.
struct ProgramLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

inline constexpr std::string_view programNameField = "KAVELO  ";

// Where the program's code lies: a fixed paragraph on this host.
inline constexpr std::uint16_t codeSegment = 0x0B2A;

// The address of a call site: each step has its own block of offsets and
// each call inside it its own return point, so a failing site always shows
// the same address and different sites never share one.
ProgramLocation programLocation(std::uint8_t step, std::uint8_t call);

// The bytes of the report for a message number.
std::string errorReportText(std::uint16_t messageNumber, ProgramLocation location);

}  // namespace kavelo
