#pragma once
// The host's local time of day, read from the coarse real-time clock. The
// local time is worked out once per second (so it follows a change of
// daylight-saving time within a second); within a second only the hundredths
// change.

#include <ctime>

#include "platform/time_of_day.h"

namespace kavelo {

class HostTimeOfDay : public TimeOfDay {
 public:
  DosTime systemTime() override;

 private:
  std::time_t secondHeld_ = -1;  // the UTC second second_ was worked out for
  DosTime second_;               // the local time of that second
};

}  // namespace kavelo
