// SPDX-License-Identifier: MIT
#pragma once
// The Clock: the local time of day as a Single number of seconds, read anew
// at every call.

#include <cstdint>

#include "platform/clock/time_of_day.h"
#include "system/single.h"

namespace kavelo {

// t hundredths of a second as the nearest Single to t / 100, ties to even.
Single hundredthsToSeconds(std::uint32_t hundredths);

class Clock {
 public:
  explicit Clock(TimeOfDay& source) : source_(source) {}

  Single secondsSinceMidnight() {
    takeReading();
    return lastReading_;
  }

  // The same reading, for a loop that tests every reading alike: false when
  // it is the last one again, which most shuffle passes find and the source
  // tells without giving the time again; true when it was taken anew.
  bool takeReading() {
    if (!source_.moveOn(held_)) [[likely]]
      return false;
    DosTime now = held_;
    std::uint32_t t = ((now.hours * 60u + now.minutes) * 60u + now.seconds) * 100u + now.hundredths;
    if (t != lastHundredths_) {
      lastHundredths_ = t;
      lastReading_ = hundredthsToSeconds(t);
    }
    return true;
  }
  Single lastReading() const { return lastReading_; }

 private:
  TimeOfDay& source_;
  DosTime held_;  // the time the last reading was taken from: 00:00:00.00 at first
  std::uint32_t lastHundredths_ = 0;
  Single lastReading_ = 0.0f;
};

}  // namespace kavelo
