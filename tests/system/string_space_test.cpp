// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "support/run_errors.h"
#include "system/program_string.h"
#include "system/runtime_error.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

// Checks the string space, one shared instance that all program strings and temporaries draw on.
// Since it outlives each test, the fixture resets it before and after, so neither texts nor a
// small capacity carry over. Tests that need a certain size reset it again before they create
// their first string. They then fill it until compaction, a length limit or the limit on
// temporaries comes into play, and check that the live texts are still intact.
class StringSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { StringSpace::instance().reset(); }
  void TearDown() override { StringSpace::instance().reset(); }
};

TEST_F(StringSpaceTest, AssignmentStoresAnIndependentCopy) {
  ProgramString a = ProgramString::fromBytes("picture.jpg");
  ProgramString b = a;
  a = ProgramString::fromBytes("other");
  EXPECT_EQ(b.view(), "picture.jpg");
  EXPECT_EQ(a.view(), "other");
  // Only the two current texts count, 11 and 5 bytes; the first text of `a` is dead once it is
  // replaced.
  EXPECT_EQ(StringSpace::instance().liveBytes(), 2 * StringSpace::headerSize + 11 + 5);
}

TEST_F(StringSpaceTest, CompactionReclaimsDeadTextsAndKeepsLiveOnes) {
  StringSpace::instance().reset(400);
  ProgramString keep = ProgramString::fromBytes("kept");
  ProgramString churn;
  // Writes 16,000 bytes of text through a space of 400, which works only if replaced texts are
  // reclaimed again and again.
  for (int i = 0; i < 1000; ++i) churn = ProgramString::fromBytes("0123456789abcdef");
  EXPECT_EQ(keep.view(), "kept");
  EXPECT_EQ(churn.view(), "0123456789abcdef");
  EXPECT_LE(StringSpace::instance().used(), 400u);
}

TEST_F(StringSpaceTest, TextThatFindsNoRoomIsOutOfStringSpace) {
  StringSpace::instance().reset(100);
  ProgramString a = ProgramString::fromBytes(std::string(60, 'a'));
  // Two texts of 60 bytes exceed 100 even without headers, and the first is still live, so
  // compaction cannot help.
  EXPECT_EQ(testing::runtimeErrorOf([] { ProgramString::fromBytes(std::string(60, 'b')); }), OutOfStringSpace);
  EXPECT_EQ(a.view(), std::string(60, 'a'));
}

TEST_F(StringSpaceTest, JoinOverTheLengthLimitIsIllegalFunctionCall) {
  StringSpace::instance().reset(70000);
  ProgramString big = ProgramString::fromBytes(std::string(32000, 'x'));
  TemporaryText fits;
  // 32000 + 767 is 32767, the longest text allowed; one byte more is refused.
  joinInto(fits, big, std::string(767, 'y'));
  EXPECT_EQ(fits.text().size(), 32767u);
  TemporaryText tooLong;
  // There is no room for this text either, with two long ones still live, so the result shows that
  // the length limit is reported before the lack of space.
  EXPECT_EQ(testing::runtimeErrorOf([&] { joinInto(tooLong, big, std::string(768, 'y')); }), IllegalFunctionCall);
}

TEST_F(StringSpaceTest, JoinSurvivesCompactionOfItsOwnPieces) {
  StringSpace::instance().reset(200);
  ProgramString dead = ProgramString::fromBytes(std::string(80, 'd'));
  ProgramString left = ProgramString::fromBytes("left-");
  // Leaves 80 dead bytes in front of the live "left-". Compaction may move that piece while it is
  // being joined, so the join must not rely on its old address.
  dead = ProgramString();
  TemporaryText joined;
  joinInto(joined, left, std::string(90, 'r'));
  EXPECT_EQ(joined.text().view(), "left-" + std::string(90, 'r'));
  EXPECT_EQ(left.view(), "left-");
}

TEST_F(StringSpaceTest, TwentyFirstTemporaryIsStringFormulaTooComplex) {
  std::vector<std::unique_ptr<TemporaryText>> held;
  // The temporaries are empty, so the limit is on how many exist at once, not on bytes. Holding
  // them by pointer lets the test give back exactly one.
  for (int i = 0; i < StringSpace::maxTemporaries; ++i) held.push_back(std::make_unique<TemporaryText>());
  EXPECT_EQ(testing::runtimeErrorOf([] { TemporaryText one_more; }), StringFormulaTooComplex);
  held.pop_back();
  EXPECT_EQ(testing::runtimeErrorOf([] { TemporaryText fits_again; }), 0);
}

TEST_F(StringSpaceTest, MovingTextsAroundKeepsOwnersRight) {
  StringSpace::instance().reset(300);
  std::vector<ProgramString> texts;
  for (int i = 0; i < 5; ++i) texts.push_back(ProgramString::fromBytes("entry" + std::to_string(i)));
  // When i is a multiple of 5 both indexes are 0, so a text is swapped with itself as well. The
  // assignment after the comma also runs in each round and duplicates entries, which is why only
  // the common prefix is checked below.
  for (int i = 0; i < 200; ++i) std::swap(texts[i % 5], texts[(i * 3) % 5]), texts[0] = texts[1];
  for (const ProgramString& text : texts) EXPECT_EQ(text.view().substr(0, 5), "entry");
}

}  // namespace
}  // namespace kavelo
