#include "platform/host_time_of_day.h"

#include <time.h>

namespace kavelo {

DosTime HostTimeOfDay::systemTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != secondHeld_) {
    // A new second: the local offset and the broken-down time are worked out
    // again; within the second only the hundredths change.
    tm local{};
    localtime_r(&now.tv_sec, &local);
    long utcOffset = local.tm_gmtoff;  // seconds east of UTC
    secondHeld_ = now.tv_sec;
    long long localSeconds = static_cast<long long>(now.tv_sec) + utcOffset;
    long long ofDay = ((localSeconds % 86400) + 86400) % 86400;
    second_.hours = static_cast<std::uint8_t>(ofDay / 3600);
    second_.minutes = static_cast<std::uint8_t>(ofDay / 60 % 60);
    second_.seconds = static_cast<std::uint8_t>(ofDay % 60);
  }
  DosTime time = second_;
  time.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000);
  return time;
}

}  // namespace kavelo
