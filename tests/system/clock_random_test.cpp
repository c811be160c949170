// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "support/run_errors.h"
#include "system/clock.h"
#include "system/random_generator.h"
#include "system/single.h"

namespace kavelo {
namespace {

using testing::runtimeErrorOf;

// Checks the clock, the random generator and the rounding helpers against exact values, since the
// numbers a run computes must match to the last bit. The clock tests set a time in FixedTime,
// whose reading Clock turns into seconds as a Single. The generator tests follow randomState from
// draw to draw, through single steps and the whole cycle. The last tests fix how a value becomes a
// whole number: by flooring the unrounded product, or by rounding to a table index with a range
// check.
struct FixedTime : TimeOfDay {
  DosTime now;
  DosTime systemTime() override { return now; }
};

TEST(ClockTest, ReadingsAreHundredthsSinceMidnightAsTheNearestSingle) {
  struct Case {
    DosTime time;
    Single seconds;
  };
  // Near the end of the day Singles lie 1/128 apart, so 86399.99 becomes 86399.9921875; the
  // neighbour below, 86399.984375, is farther away.
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, 0.0f},
      {{0, 0, 1, 50}, 1.5f},
      {{12, 0, 0, 0}, 43200.0f},
      {{23, 59, 59, 99}, 86399.9921875f},
      {{12, 34, 56, 35}, 45296.3515625f},
      {{12, 34, 54, 60}, 45294.6015625f},
  };
  FixedTime source;
  Clock clock(source);
  for (const Case& c : cases) {
    // The clock was built once, before this assignment, so it has to ask its source again at each
    // reading.
    source.now = c.time;
    EXPECT_EQ(clock.secondsSinceMidnight(), c.seconds);
  }
}

// Steps of 7 share no factor with 100, so all hundredths of a second occur without trying all
// 8,640,000 readings of a day.
TEST(ClockTest, EveryHundredthRoundsOnceToTheNearestSingle) {
  // Scaled by 100 every distance is exact: no neighbour of the result may be
  // nearer to t/100.
  for (std::uint32_t t = 0; t < 8'640'000; t += 7) {
    Single got = hundredthsToSeconds(t);
    Single below = std::nextafter(got, -1.0f);
    Single above = std::nextafter(got, 1e9f);
    long double error = std::fabs(static_cast<long double>(got) * 100 - t);
    // Less-or-equal lets a tie between two neighbours pass either way.
    ASSERT_LE(error, std::fabs(static_cast<long double>(below) * 100 - t)) << t;
    ASSERT_LE(error, std::fabs(static_cast<long double>(above) * 100 - t)) << t;
  }
}

TEST(RandomGeneratorTest, DrawsTheFixedSequenceFromItsStartingState) {
  RandomGenerator generator;
  const std::vector<std::uint32_t> states = {11837123, 8949370, 9722709, 4858052, 5065847, 12997982};
  for (std::uint32_t state : states) {
    Single draw = generator.nextRandom();
    EXPECT_EQ(generator.randomState, state);
    // The state is below 2^24 and so fits a Single's 24-bit significand: the division is exact,
    // and 11837123 gives about 0.7055475.
    EXPECT_EQ(static_cast<double>(draw), static_cast<double>(state) / 16777216.0);
  }
}

TEST(RandomGeneratorTest, LargestDrawStaysBelowOne) {
  RandomGenerator generator;
  // The state before 16777215 in the sequence: solve state*m+c = 16777215.
  std::uint32_t before = 0;
  // Tries all 24-bit states. A product that wraps at 32 bits still has the right low 24 bits,
  // which are all the mask keeps.
  for (std::uint32_t s = 0; s < (1u << 24); ++s)
    if (((s * RandomGenerator::multiplier + RandomGenerator::increment) & 0xFFFFFF) == 0xFFFFFF) before = s;
  generator.randomState = before;
  Single draw = generator.nextRandom();
  EXPECT_LT(draw, 1.0f);
  EXPECT_EQ(draw, 0.99999994f);
  // The largest draw is 1 - 2^-24; times 500 it is about 499.99997, so an index into 500 entries
  // stays in range.
  EXPECT_EQ(floorToWhole(static_cast<Wide>(draw) * 500), 499);
}

TEST(RandomGeneratorTest, SequenceHasTheFullPeriod) {
  RandomGenerator generator;
  std::vector<bool> seen(1u << 24);
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    generator.nextRandom();
    // A state seen twice would close a shorter cycle. With 2^24 distinct states all are visited,
    // and the last draw must land on the initial one again.
    ASSERT_FALSE(seen[generator.randomState]) << i;
    seen[generator.randomState] = true;
  }
  EXPECT_EQ(generator.randomState, RandomGenerator::initialState);
}

TEST(SingleTest, FloorToWholeGoesTowardMinusInfinityOnTheExactValue) {
  EXPECT_EQ(floorToWhole(2.7L), 2);
  EXPECT_EQ(floorToWhole(-0.5L), -1);
  EXPECT_EQ(floorToWhole(7.0L), 7);
  // The draw is just under 0.7: times 10 it is about 6.9999999, which floors to 6, but the nearest
  // Single to that product is 7.
  Single draw = static_cast<Single>(11744051) / 16777216.0f;
  EXPECT_EQ(floorToWhole(static_cast<Wide>(draw) * 10), 6);
  EXPECT_EQ(floorToWhole(store(static_cast<Wide>(draw) * 10)), 7);  // what storing first would do
}

TEST(SingleTest, TableIndexRoundsToEvenAndOverflowsOutsideSixteenBits) {
  struct Case {
    Single value;
    int index;
    int error;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. So 32767.5 rounds to 32768 and
  // overflows, while 32767.4 still fits. NaN counts as overflow too.
  const std::vector<Case> cases = {
      {3.5f, 4, 0},       {2.5f, 2, 0},      {32767.4f, 32767, 0}, {-32768.0f, -32768, 0},
      {32767.5f, 0, Overflow}, {-32769.0f, 0, Overflow}, {1e10f, 0, Overflow},
      {std::nanf(""), 0, Overflow},
  };
  for (const Case& c : cases) {
    int index = 0;
    EXPECT_EQ(runtimeErrorOf([&] { index = toTableIndex(c.value); }), c.error) << c.value;
    // After an error the index was never assigned, so there is nothing to compare.
    if (c.error == 0) {
      EXPECT_EQ(index, c.index);
    }
  }
}

}  // namespace
}  // namespace kavelo
