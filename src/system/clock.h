#pragma once
// The Clock: the local time of day as a Single number of seconds, read anew
// at every call.

#include <cstdint>

#include "platform/time_of_day.h"
#include "system/single.h"

namespace kavelo {

// t hundredths of a second as the nearest Single to t / 100, ties to even.
Single hundredthsToSeconds(std::uint32_t hundredths);

class Clock {
 public:
  explicit Clock(TimeOfDay& source) : source_(source) {}

  Single secondsSinceMidnight() {
    DosTime now = source_.systemTime();
    std::uint32_t t = ((now.hours * 60u + now.minutes) * 60u + now.seconds) * 100u + now.hundredths;
    // The same hundredth gives the same reading; most shuffle passes hit this.
    if (t != lastHundredths_) {
      lastHundredths_ = t;
      lastReading_ = hundredthsToSeconds(t);
    }
    return lastReading_;
  }

 private:
  TimeOfDay& source_;
  std::uint32_t lastHundredths_ = 0;
  Single lastReading_ = 0.0f;
};

}  // namespace kavelo
