// SPDX-License-Identifier: MIT
#include "app/shuffle_fused.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <utility>

#include "app/program_run.h"
#include "app/shuffle.h"
#include "system/break_check.h"
#include "system/clock.h"
#include "system/random_generator.h"
#include "system/string_space.h"

namespace kavelo {

namespace {

// A count held as a Single grows by one up to 2^24, where adding one gives
// 2^24 again.
constexpr std::uint64_t countLimit = 1u << 24;
constexpr int tableSize = EntryTable::lastPosition;
constexpr std::uint32_t stateMask = RandomGenerator::modulus - 1;

// What a text counts in the string space.
std::size_t spaceSize(const ProgramString& text) {
  return text.empty() ? 0 : StringSpace::headerSize + text.size();
}

bool wholeWithin(Single value, Single lowest, Single highest) {
  return value >= lowest && value <= highest && value == static_cast<Single>(static_cast<std::int64_t>(value));
}

ProgramString& entryAt(RunVariables& vars, int position) {
  return vars.entryTable.entrySlot(static_cast<Single>(position));
}

// The passes as the loop holds them: everything the steps keep in the run's
// variables, in whole numbers, and the table as positions.
struct FusedPasses {
  std::uint32_t state = 0;  // the generator's
  std::uint64_t count = 0;  // passes, not bounded by the Single's 2^24
  std::uint32_t drawn = 0;  // the state behind the latest pass's first draw
  int slotA = 0;            // the latest pass's positions, from 1
  int slotB = 0;
  bool exchanged = false;  // a pass has been made here
  int entries = 0;         // how many positions the table holds
  // Which of the texts as the loop found them stands at each position.
  std::array<std::uint16_t, tableSize> order{};
};

// A position from a draw's state: floor(state x entries / 2^24), exact in
// whole numbers, with 0 standing for the last entry.
// Wide, so that the loop keeps the entry count in one register.
inline std::uint64_t positionOf(std::uint32_t state, std::uint64_t entries) {
  std::uint64_t position = (state * entries) >> 24;
  return position == 0 ? entries : position;
}

// The generator's state `k` steps after `state`, in one step: k steps of
// s -> m s + c are s -> m^k s + c (m^(k-1) + ... + 1), and the low 24 bits
// of a product or a sum depend only on the low 24 bits of its terms, so the
// whole computation may run modulo 2^32 and be masked at the end.
template <int k>
constexpr std::uint32_t stepsAhead(std::uint32_t state) {
  std::uint32_t multiplier = 1;
  std::uint32_t increment = 0;
  for (int i = 0; i < k; ++i) {
    multiplier *= RandomGenerator::multiplier;
    increment = increment * RandomGenerator::multiplier + RandomGenerator::increment;
  }
  return multiplier * state + increment;
}
static_assert((stepsAhead<3>(RandomGenerator::initialState) & stateMask) == 9722709);

// The state `k` steps before `state`: the multiplier is odd, so it has an
// inverse modulo 2^32 (five Newton steps from itself, each doubling the bits
// that are right), and each step back is s -> m^-1 (s - c).
template <int k>
constexpr std::uint32_t stepsBack(std::uint32_t state) {
  std::uint32_t inverse = RandomGenerator::multiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2 - RandomGenerator::multiplier * inverse;
  for (int i = 0; i < k; ++i) state = inverse * (state - RandomGenerator::increment);
  return state;
}
static_assert((stepsBack<3>(stepsAhead<3>(RandomGenerator::initialState)) & stateMask) ==
              RandomGenerator::initialState);
static_assert(((stepsBack<3>(stepsAhead<3>(0xabcdefu) & stateMask) ^ 0xabcdefu) & stateMask) == 0);

// Leaves the run's variables as the steps leave them after the passes made.
void writeBack(ProgramRun& run, const FusedPasses& passes) {
  RunVariables& vars = run.vars;
  const int entries = passes.entries;
  run.random.randomState = passes.state;
  vars.swapCount = static_cast<Single>(std::min(passes.count, countLimit));
  if (!passes.exchanged) return;
  vars.lastDraw = RandomGenerator::drawOf(passes.drawn);
  vars.slotA = static_cast<Single>(passes.slotA);
  vars.slotB = static_cast<Single>(passes.slotB);
  // Moves hand texts over without copies: the live count stays.
  std::array<ProgramString, tableSize> found;
  for (int i = 0; i < entries; ++i) found[static_cast<std::size_t>(i)] = std::move(entryAt(vars, i + 1));
  for (int i = 0; i < entries; ++i)
    entryAt(vars, i + 1) = std::move(found[passes.order[static_cast<std::size_t>(i)]]);
  // The last exchange left the holdings with copies of entry B's old text
  // and entry A's, which now stand at A and B. They fit: see below.
  vars.firstHolding = entryAt(vars, passes.slotA);
  vars.secondHolding = entryAt(vars, passes.slotB);
}

// A request waits at the break check before `step` of the pass under way:
// the variables are left as the steps leave them before that step.
int handOver(ProgramRun& run, const FusedPasses& passes, int step) {
  writeBack(run, passes);
  runStepActions(run, firstPassStep, step - 1);
  return step;
}

}  // namespace

// Why positions may stand in for the four copies of an exchange.
//
// The string space counts every live text as its size S, its length plus a
// header (0 for an empty text). A copy of a text t into a target fails with
// "Out of string space" exactly when the room left, the capacity C less the
// live count with the target's old text still in it, is below S(t); an
// empty copy never fails. In the shuffle nothing but the four copies stores
// a text, and they only move the table's texts between the table and the
// two holding strings, so B0, the live count less the holdings, is the same
// before every pass. With F = C - B0, a and b the texts at slotA and slotB
// as a pass begins, and h1 and h2 in the holdings, the copies fail when:
//
//   step 28, h1 = b:  S(h1) + S(h2) + S(b) > F
//   step 29, h2 = a:  S(b) + S(h2) + S(a) > F
//   step 30, A = h1:  S(a) + S(b) + S(b) > F   (A still holding a)
//   step 31, B = h2:  S(b) + S(b) + S(a) > F   (A holding b, B still b)
//
// The sums also hold when slotA equals slotB (then a is b). Step 31's is
// step 30's: the fourth copy never fails first. After the pass the holdings
// hold b and a, texts of the table. So with M the largest S among entries 1
// to entryCount and the holdings as the passes begin, no sum exceeds 3 M,
// and B0 + 3 M <= C means that no copy of any pass can fail. The copies then
// only place texts: the table in its new order, the holdings with copies of
// the last exchange's texts, the live count B0 + S(h1) + S(h2), which is what
// writeBack leaves; its two copies are steps 28's and 29's sums, so they fit
// too. Where B0 + 3 M > C the steps run the passes, and an "Out of string
// space" comes from the step it always came from.
//
// Positions are whole numbers from 1 to entryCount when entryCount is one
// from 1 to 500, so no position leaves the table or the 16-bit range; a
// whole swapCount from 0 to 2^24 grows as min(count, 2^24).
bool fusedPassesApply(ProgramRun& run) {
  RunVariables& vars = run.vars;
  if (!wholeWithin(vars.entryCount, 1, tableSize)) return false;
  if (!wholeWithin(vars.swapCount, 0, static_cast<Single>(countLimit))) return false;
  const auto entries = static_cast<int>(vars.entryCount);
  const std::size_t holdings = spaceSize(vars.firstHolding) + spaceSize(vars.secondHolding);
  std::size_t largest = std::max(spaceSize(vars.firstHolding), spaceSize(vars.secondHolding));
  for (int i = 1; i <= entries; ++i) largest = std::max(largest, spaceSize(entryAt(vars, i)));
  const StringSpace& space = StringSpace::instance();
  return space.liveBytes() - holdings + 3 * largest <= space.capacity();
}

int runFusedPasses(ProgramRun& run) {
  if (!fusedPassesApply(run)) return notFused;
  RunVariables& vars = run.vars;
  const BreakCheck& requests = run.breakCheck;
  // Named once: reached through the run at every pass, the clock was found
  // anew each time and held twice across its own call.
  Clock& clock = run.clock;
  // A pass whose reading is the last one again ends as that reading says:
  // the loop only runs while it says to go on. The deadline is read only
  // when a reading is new, so it is not held across the clock's call.
  auto pastDeadline = [&vars, &clock] {
    return readingPastDeadline(clock.lastReading(), vars.shuffleStart, vars.shuffleDeadline);
  };
  if (pastDeadline()) return notFused;
  const auto entriesWide = static_cast<std::uint64_t>(vars.entryCount);

  // What the passes change is held in a few locals, so it stays in registers
  // across the clock's call; the rest follows from them when the loop stops.
  // The generator's state is kept unmasked: its low 24 bits are the state.
  // Only the state after the latest pass is kept: the state it began at, its
  // draw and its positions follow from it when the loop stops, so no more
  // values live across the clock's call than the registers it keeps.
  FusedPasses passes;
  const auto countBefore = static_cast<std::uint64_t>(vars.swapCount);
  std::uint64_t count = countBefore;
  std::uint32_t state = run.random.randomState;
  std::iota(passes.order.begin(), passes.order.end(), std::uint16_t{0});
  // The loop's values are passed in, not captured: none of them has its
  // address taken, so all of them can stay in registers.
  auto gathered = [&passes, countBefore, entriesWide](std::uint32_t after, std::uint64_t made) -> const FusedPasses& {
    const std::uint32_t from = stepsBack<3>(after);
    passes.entries = static_cast<int>(entriesWide);
    passes.state = after & stateMask;
    passes.count = made;
    passes.exchanged = made != countBefore;
    passes.drawn = stepsAhead<1>(from) & stateMask;
    passes.slotA = static_cast<int>(positionOf(stepsAhead<2>(from) & stateMask, entriesWide));
    passes.slotB = static_cast<int>(positionOf(after & stateMask, entriesWide));
    return passes;
  };

  // Within the loop the only call that could report a failure is step 32's
  // clock reading.
  run.site = CallSite{lastPassStep, 0};
  for (;;) {
    // The break checks before steps 23 to 32, in one load; step 22's was
    // made before the pass. The steps between them store nothing a request
    // could depend on, and the loop makes them only once the checks have
    // passed, so the ten checks would be ten loads of the one flag with
    // nothing between them: loads that may all give the same value (the
    // memory model lets one relaxed load stand for adjacent ones), of which
    // a waiting request stops the first, before step 23.
    if (requests.requestWaiting()) [[unlikely]]
      return handOver(run, gathered(state, count), firstPassStep + 1);

    // The pass's states come from the one before it in a single step each,
    // so a pass waits on one step of the generator, not three.
    std::uint64_t slotA = positionOf(stepsAhead<2>(state) & stateMask, entriesWide);
    state = stepsAhead<3>(state);
    std::uint64_t slotB = positionOf(state & stateMask, entriesWide);
    std::swap(passes.order[slotA - 1], passes.order[slotB - 1]);
    ++count;

    if (clock.takeReading() && pastDeadline()) [[unlikely]] {
      writeBack(run, gathered(state, count));
      return lastPassStep + 1;
    }
    if (requests.requestWaiting()) [[unlikely]] {
      writeBack(run, gathered(state, count));
      return firstPassStep;
    }
  }
}

}  // namespace kavelo
