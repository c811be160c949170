// SPDX-License-Identifier: MIT
#include "platform/clock/host_time_of_day.h"

#include <time.h>

namespace kavelo {

namespace {

std::int64_t nanoseconds(const timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

}  // namespace

DosTime HostTimeOfDay::systemTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return timeAt(now);
}

bool HostTimeOfDay::moveOn(DosTime& last) {
  // The time is read field by field where the clock left it: copied whole
  // it would be loaded wider than it was stored, which stalls the load. It
  // is left in the object, not on the stack: a local whose address is taken
  // would give this call, made at every shuffle pass, a stack guard.
  clock_gettime(CLOCK_REALTIME_COARSE, &reading_);
  return moveOnAt(last, reading_);
}

bool HostTimeOfDay::moveOnAt(DosTime& last, const timespec& now) {
  // Unsigned, so a clock set back before the held hundredth is a change too.
  auto sinceHeld = static_cast<std::uint64_t>(nanoseconds(now)) - static_cast<std::uint64_t>(heldFrom_);
  if (sinceHeld < static_cast<std::uint64_t>(nanosPerHundredth) && last == given_) return false;
  last = timeAt(now);
  return true;
}

// Out of line: the local time's work, once a hundredth, keeps its registers
// and its stack to itself.
[[gnu::noinline]] DosTime HostTimeOfDay::timeAt(const timespec& now) {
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
  given_ = second_;
  std::int64_t hundredth = now.tv_nsec / nanosPerHundredth;
  given_.hundredths = static_cast<std::uint8_t>(hundredth);
  heldFrom_ = nanoseconds(timespec{now.tv_sec, static_cast<long>(hundredth * nanosPerHundredth)});
  return given_;
}

}  // namespace kavelo
