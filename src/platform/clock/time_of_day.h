// SPDX-License-Identifier: MIT
#pragma once
// INT 21h function 2Ch, Get System Time: the local time of day.

#include <bit>
#include <cstdint>

namespace kavelo {

struct DosTime {
  std::uint8_t hours = 0;       // 0..23
  std::uint8_t minutes = 0;     // 0..59
  std::uint8_t seconds = 0;     // 0..59
  std::uint8_t hundredths = 0;  // 0..99

  // As one 32-bit word: the host's clock compares a time at every reading.
  bool operator==(const DosTime& other) const {
    return std::bit_cast<std::uint32_t>(*this) == std::bit_cast<std::uint32_t>(other);
  }
};

class TimeOfDay {
 public:
  virtual ~TimeOfDay() = default;
  virtual DosTime systemTime() = 0;

  // For a caller that asks in a tight loop and keeps the last answer: gives
  // false, leaving `last` alone, only when `last` is still the time now;
  // otherwise stores the time now in `last` and gives true. A source that can
  // tell cheaply that its time has not moved on (the host's can, from one
  // coarse clock read) spares the loop the rest of the work.
  virtual bool moveOn(DosTime& last) {
    last = systemTime();
    return true;
  }
};

}  // namespace kavelo
