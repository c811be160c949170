// SPDX-License-Identifier: MIT
// The host's time of day when only asked whether it has moved on: the same
// answer as asking for the time, through midnight, daylight-saving changes
// and a clock that is set back.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock/host_time_of_day.h"

namespace kavelo {
namespace {

// Central European time, with its daylight-saving rules spelled out, so no
// time-zone files are needed.
class HostTimeOfDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = getenv("TZ")) savedZone_ = zone;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> savedZone_;
};

constexpr time_t midnightCet = 1798153200;   // 2026-12-24 23:00 UTC, 00:00 local
constexpr time_t summerEnds = 1792890000;    // 2026-10-25 01:00 UTC: 03:00 local becomes 02:00
constexpr time_t summerBegins = 1774746000;  // 2026-03-29 01:00 UTC: 02:00 local becomes 03:00

timespec instant(time_t seconds, long nanoseconds) {
  while (nanoseconds < 0) {
    --seconds;
    nanoseconds += 1'000'000'000;
  }
  return timespec{seconds + nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
}

std::string text(const DosTime& t) {
  return std::to_string(t.hours) + ":" + std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + "." +
         std::to_string(t.hundredths);
}

TEST_F(HostTimeOfDayTest, MovingOnGivesTheTimeOfDayAtEveryInstant) {
  struct Case {
    const char* name;
    time_t around;
    const char* before;  // the last hundredth before `around`
    const char* at;
  };
  const std::vector<Case> cases = {
      {"midnight", midnightCet, "23:59:59.99", "0:0:0.0"},
      {"summer time ends", summerEnds, "2:59:59.99", "2:0:0.0"},
      {"summer time begins", summerBegins, "1:59:59.99", "3:0:0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTimeOfDay moving;
    DosTime last;
    DosTime previous;
    // Readings 3 ms apart, from one and a half seconds before to after.
    for (long ms = -1500; ms <= 1500; ms += 3) {
      timespec now = instant(c.around, ms * 1'000'000);
      HostTimeOfDay asked;
      DosTime expected = asked.timeAt(now);
      bool moved = moving.moveOnAt(last, now);
      ASSERT_EQ(text(last), text(expected)) << ms << " ms";
      if (!moved) {
        ASSERT_EQ(text(last), text(previous)) << ms << " ms";
      }
      previous = last;
    }
    HostTimeOfDay asked;
    EXPECT_EQ(text(asked.timeAt(instant(c.around, -1))), c.before);
    EXPECT_EQ(text(asked.timeAt(instant(c.around, 0))), c.at);
  }
}

TEST_F(HostTimeOfDayTest, AClockSetBackIsAChange) {
  HostTimeOfDay moving;
  DosTime last;
  const std::vector<std::pair<timespec, const char*>> readings = {
      {instant(midnightCet + 3600, 500'000'000), "1:0:0.50"},
      {instant(midnightCet + 3600, 505'000'000), "1:0:0.50"},
      {instant(midnightCet + 3599, 505'000'000), "0:59:59.50"},  // set back one second
      {instant(midnightCet + 3599, 495'000'000), "0:59:59.49"},  // and back a few milliseconds
  };
  std::vector<bool> moved;
  for (const auto& [now, expected] : readings) {
    moved.push_back(moving.moveOnAt(last, now));
    EXPECT_EQ(text(last), expected);
  }
  EXPECT_EQ(moved, (std::vector<bool>{true, false, true, true}));
}

TEST_F(HostTimeOfDayTest, ATimeHeldElsewhereIsNotTakenForTheTimeNow) {
  HostTimeOfDay moving;
  DosTime mine;
  DosTime other;
  timespec now = instant(midnightCet + 7200, 250'000'000);
  moving.moveOnAt(mine, now);
  EXPECT_TRUE(moving.moveOnAt(other, now));
  EXPECT_EQ(text(other), "2:0:0.25");
}

}  // namespace
}  // namespace kavelo
