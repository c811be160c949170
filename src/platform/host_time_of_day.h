#pragma once
// The host's local time of day. A reading needs only hundredths, so it comes
// from the coarse real-time clock plus the local offset from UTC, which is
// worked out again at most once per second (so it follows a change of
// daylight-saving time within a second).

#include <ctime>

#include "platform/time_of_day.h"

namespace kavelo {

class HostTimeOfDay : public TimeOfDay {
 public:
  DosTime systemTime() override;

 private:
  std::time_t offsetValidFor_ = -1;  // the UTC second the offset was found for
  long utcOffset_ = 0;               // seconds east of UTC
  DosTime second_;                   // the local time of that second
};

}  // namespace kavelo
