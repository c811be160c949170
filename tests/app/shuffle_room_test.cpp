// SPDX-License-Identifier: MIT
// The two facts about the string space that let the fused shuffle loop
// exchange positions instead of texts, checked on the real exchange steps:
// the fourth copy never finds no room first, and room for three copies of
// the largest text means that no copy can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/frame.h"
#include "support/fakes.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

std::size_t sizeOf(std::size_t length) { return length == 0 ? 0 : length + StringSpace::headerSize; }

TEST(ShuffleRoomTest, ExchangeCopiesFailOnlyWhereTheBoundSaysAndNeverFourthFirst) {
  testing::FakePlatform fakes;
  auto frame = std::make_unique<Frame>(fakes.platform);
  ProgramRun& run = frame->run();
  RunVariables& vars = run.vars;
  const std::size_t lengths[] = {0, 1, 2, 5};
  int failures = 0;
  for (std::size_t a : lengths)
    for (std::size_t b : lengths)
      for (std::size_t h1 : lengths)
        for (std::size_t h2 : lengths)
          for (auto [slotA, slotB] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{1, 1}}) {
            // B0: the table's texts; M: the largest text of the table or the holdings.
            const std::size_t tableBytes = sizeOf(a) + sizeOf(b);
            const std::size_t largest = std::max({sizeOf(a), sizeOf(b), sizeOf(h1), sizeOf(h2)});
            const std::size_t fewest = tableBytes + sizeOf(h1) + sizeOf(h2);
            for (std::size_t capacity = fewest; capacity <= tableBytes + 3 * largest + 2; ++capacity) {
              SCOPED_TRACE(::testing::Message() << "a " << a << ", b " << b << ", holdings " << h1 << " and " << h2
                                                << ", slots " << slotA << " " << slotB << ", capacity " << capacity);
              vars.entryTable.clear();
              vars.firstHolding = ProgramString();
              vars.secondHolding = ProgramString();
              StringSpace::instance().reset(capacity);
              vars.entryTable.entrySlot(1) = ProgramString::fromBytes(std::string(a, 'a'));
              vars.entryTable.entrySlot(2) = ProgramString::fromBytes(std::string(b, 'b'));
              vars.firstHolding = ProgramString::fromBytes(std::string(h1, 'h'));
              vars.secondHolding = ProgramString::fromBytes(std::string(h2, 'i'));
              vars.slotA = static_cast<Single>(slotA);
              vars.slotB = static_cast<Single>(slotB);
              int failedAt = 0;
              try {
                runSteps(run, 28, 31, Passes::Stepwise);
              } catch (const RunEnd& end) {
                ASSERT_EQ(end.messageNumber(), runtimeErrorGroup + OutOfStringSpace);
                failedAt = run.site.step;
                ++failures;
              }
              EXPECT_NE(failedAt, 31);
              if (tableBytes + 3 * largest <= capacity) {
                EXPECT_EQ(failedAt, 0);
              }
            }
          }
  // The space was short often enough to show the two facts.
  EXPECT_GT(failures, 1000);
  vars.entryTable.clear();
  vars.firstHolding = ProgramString();
  vars.secondHolding = ProgramString();
  frame.reset();
  StringSpace::instance().reset();
}

}  // namespace
}  // namespace kavelo
