#pragma once
// INT 21h function 2Ch, Get System Time: the local time of day.

#include <cstdint>

namespace kavelo {

struct DosTime {
  std::uint8_t hours = 0;       // 0..23
  std::uint8_t minutes = 0;     // 0..59
  std::uint8_t seconds = 0;     // 0..59
  std::uint8_t hundredths = 0;  // 0..99
};

class TimeOfDay {
 public:
  virtual ~TimeOfDay() = default;
  virtual DosTime systemTime() = 0;
};

}  // namespace kavelo
