// SPDX-License-Identifier: MIT
#pragma once
// The host's local time of day, read from the coarse real-time clock. The
// local time is worked out once per second (so it follows a change of
// daylight-saving time within a second); within a second only the hundredths
// change.

#include <cstdint>
#include <ctime>

#include "platform/clock/time_of_day.h"

namespace kavelo {

class HostTimeOfDay final : public TimeOfDay {
 public:
  DosTime systemTime() override;
  // One coarse clock read, held against the instant at which the hundredth
  // last given ends.
  bool moveOn(DosTime& last) override;

  // The same two at a given instant of the host's real-time clock.
  DosTime timeAt(const timespec& now);
  bool moveOnAt(DosTime& last, const timespec& now);

 private:
  static constexpr std::int64_t nanosPerHundredth = 10'000'000;

  std::time_t secondHeld_ = -1;  // the UTC second second_ was worked out for
  DosTime second_;               // the local time of that second
  DosTime given_;                // the last time given
  // Start of the hundredth given_ stands for, in nanoseconds of the real-time
  // clock; given_ holds from there for one hundredth. Nothing is held yet.
  std::int64_t heldFrom_ = INT64_MIN;
  timespec reading_{};  // where moveOn has the clock leave its reading
};

}  // namespace kavelo
