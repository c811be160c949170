// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/shuffle.h"
#include "support/fakes.h"
#include "support/reference_shuffle.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

using testing::FakePlatform;
using testing::referenceShuffle;

// A run on fakes, taken up at the shuffle with the table already read.
class ShuffleTest : public ::testing::Test {
 protected:
  // The string space is one shared instance, so each test starts from a reset one.
  void SetUp() override { StringSpace::instance().reset(); }
  void TearDown() override {
    // The frame goes first: the strings its run holds must be gone before the space under them is
    // reset.
    frame.reset();
    StringSpace::instance().reset();
  }

  // The clock readings are in place before the Frame is built. Entries fill the slots from 1
  // upwards, and the returned run lives only as long as the current frame.
  ProgramRun& runWith(const std::vector<std::string>& entries, std::deque<std::uint32_t> readings) {
    fakes.time.hundredths = std::move(readings);
    frame = std::make_unique<Frame>(fakes.platform);
    ProgramRun& run = frame->run();
    for (std::size_t i = 0; i < entries.size(); ++i)
      run.vars.entryTable.entrySlot(static_cast<Single>(i + 1)) = ProgramString::fromBytes(entries[i]);
    run.vars.entryCount = static_cast<Single>(entries.size());
    return run;
  }

  std::vector<std::string> table(ProgramRun& run, std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= count; ++i) texts.push_back(run.vars.entryTable.entrySlot(static_cast<Single>(i)).str());
    return texts;
  }

  static std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("e" + std::to_string(i));
    return names;
  }

  FakePlatform fakes;
  std::unique_ptr<Frame> frame;
};

constexpr std::uint32_t at(std::uint32_t seconds, std::uint32_t hundredths = 0) { return seconds * 100 + hundredths; }

// The first reading starts the shuffle and each later one follows a pass. Started at 37.50, the
// deadline is 38.00: the reading 38.00 equals it and allows another pass, 38.01 ends the loop, so
// two passes are counted.
TEST_F(ShuffleTest, PassesRunUntilAReadingIsPastTheNextWholeSecond) {
  struct Case {
    const char* name;
    std::deque<std::uint32_t> readings;
    float passes;
  };
  const std::vector<Case> cases = {
      {"started late in the second: one pass", {at(37, 99), at(38, 1)}, 1},
      {"a reading equal to the deadline goes on", {at(37, 50), at(38), at(38, 1)}, 2},
      {"started on a whole second: the whole next second", {at(37), at(37, 50), at(38), at(38, 2)}, 3},
      {"the last second before midnight ends after it", {at(86399, 50), at(86399, 99), at(0, 1)}, 2},
      {"a shuffle running into midnight ends just after it", {at(86398, 50), at(86398, 90), at(0, 1)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun& run = runWith(numbered(10), c.readings);
    runSteps(run, 19, 32);
    EXPECT_EQ(run.vars.swapCount, c.passes);
    // Assigning a new frame in runWith would build it before destroying the old one; releasing it
    // here keeps two runs from sharing the string space.
    frame.reset();
  }
}

TEST_F(ShuffleTest, ExchangesAndPickFollowTheFixedSequence) {
  struct Case {
    int entries;
    long passes;
    std::vector<std::pair<int, int>> exchanges;
    float pickIndex;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {10, 1, {{5, 5}}, 7, "e7"},
      {10, 3, {{5, 5}, {3, 7}, {7, 8}}, 0, "e10"},  // 0 names the last entry
      {500, 1, {{266, 289}}, 352, ""},
      {1, 4, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 0, "e1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // One start reading, passes - 1 readings before the deadline and one past it give exactly the
    // wanted count. Three passes read 100.50, 100.60, 100.60 and 101.01.
    std::deque<std::uint32_t> readings{at(100, 50)};
    for (long i = 1; i < c.passes; ++i) readings.push_back(at(100, 60));
    readings.push_back(at(101, 1));
    std::vector<std::string> names = numbered(c.entries);
    ProgramRun& run = runWith(names, readings);
    runSteps(run, 19, 32);
    runSteps(run, 39, 39);
    runSteps(run, 44, 46);
    testing::ShuffleOutcome expected = referenceShuffle(names, c.passes);
    // The reference is held to the literal exchanges first, so that it can then vouch for the
    // order of the whole table.
    EXPECT_EQ(expected.exchanges, c.exchanges);
    EXPECT_EQ(run.vars.swapCount, static_cast<float>(c.passes));
    EXPECT_EQ(table(run, names.size()), expected.order);
    EXPECT_EQ(run.vars.pickIndex, c.pickIndex);
    EXPECT_EQ(run.vars.chosenName.str(), c.chosen.empty() ? expected.chosen : c.chosen);
    frame.reset();
  }
}

// The exchanges 5-5, 3-7 and 7-8 explain the order: e7 moves to slot 3, e3 goes to slot 7 and from
// there to slot 8, and e8 ends in slot 7.
TEST_F(ShuffleTest, TenEntriesAndThreePassesLeaveTheKnownOrder) {
  ProgramRun& run = runWith(numbered(10), {at(5, 10), at(5, 20), at(5, 30), at(6, 1)});
  runSteps(run, 19, 32);
  EXPECT_EQ(table(run, 10),
            (std::vector<std::string>{"e1", "e2", "e7", "e4", "e5", "e6", "e8", "e3", "e9", "e10"}));
  EXPECT_EQ(run.vars.lastDraw, 235177.0f / 16777216.0f);
}

TEST_F(ShuffleTest, TwoEntriesCanTradePlaces) {
  std::deque<std::uint32_t> readings{at(9, 0)};
  for (int i = 0; i < 40; ++i) readings.push_back(at(9, 50));
  readings.push_back(at(10, 1));
  ProgramRun& run = runWith({"a", "b"}, readings);
  runSteps(run, 19, 32);
  testing::ShuffleOutcome expected = referenceShuffle({"a", "b"}, 41);
  bool traded = false;
  // With only self-exchanges the order check below would pass without any entry having moved.
  for (auto [a, b] : expected.exchanges) traded = traded || a != b;
  EXPECT_TRUE(traded);
  EXPECT_EQ(table(run, 2), expected.order);
}

TEST_F(ShuffleTest, EveryEntryCanBeChosen) {
  std::vector<int> chosen(10);
  // The step of 4099 gives 4094 draws spread evenly over the range, about 409 for each of the ten
  // slots, well above the bound of 300.
  for (std::uint32_t s = 0; s < (1u << 24); s += 4099) {
    Single draw = static_cast<Single>(s) / 16777216.0f;
    Single slot = raiseBelowOne(floorToPosition(draw, 10), 10);
    ++chosen[static_cast<std::size_t>(slot) - 1];
  }
  for (int count : chosen) EXPECT_GT(count, 300);
}

TEST_F(ShuffleTest, ProductIsFlooredExactly) {
  // Ten times this draw is 117440510 / 16777216, just under 7. Rounded to a float the product
  // would become 7, so the floor has to come from the exact product.
  Single draw = 11744051.0f / 16777216.0f;
  EXPECT_EQ(floorToPosition(draw, 10), 6.0f);
}

TEST_F(ShuffleTest, SwapCountStopsGrowingAtTwoToTheTwentyFourth) {
  ProgramRun& run = runWith(numbered(3), {at(1), at(1, 50), at(2, 1)});
  // The first step reaches 16777216. Adding one more gives 16777217, which a float cannot hold,
  // and it rounds back to 16777216.
  run.vars.swapCount = 16777215.0f;
  runSteps(run, 22, 22);
  EXPECT_EQ(run.vars.swapCount, 16777216.0f);
  runSteps(run, 22, 22);
  EXPECT_EQ(run.vars.swapCount, 16777216.0f);
}

TEST_F(ShuffleTest, ElapsedTimeAcrossMidnightIsItsTrueDuration) {
  // The later reading is the smaller one here, so a day is added: 0.5 - 86399.5 + 86400 = 1. Equal
  // readings mean no time, not a full day.
  EXPECT_EQ(elapsedSince(86399.5f, 0.5f), 1.0f);
  EXPECT_EQ(elapsedSince(45294.6015625f, 45296.3515625f), 1.75f);
  EXPECT_EQ(elapsedSince(10.0f, 10.0f), 0.0f);
}

}  // namespace
}  // namespace kavelo
