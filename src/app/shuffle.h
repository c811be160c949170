// SPDX-License-Identifier: MIT
#pragma once
// The timed shuffle and the pick, as the single steps the run places one by
// one (each is preceded by its own break check).

#include "app/run_variables.h"
#include "system/clock.h"

namespace kavelo {

inline constexpr Wide secondsPerDay = 86400;

// The floored product of a draw and the entry count.
Single floorToPosition(Single value, Single entryCount);
// A floored position below 1 becomes the last entry: a product of 0 names
// it, so every entry can be moved and chosen.
Single raiseBelowOne(Single position, Single entryCount);

// Start of the shuffle: the deadline is the next whole second.
void takeShuffleDeadline(RunVariables& run, Clock& clock);
// End of a pass: true when the clock has passed the deadline. A reading
// below the first one belongs to the next day, so a shuffle that runs into
// midnight ends just after it.
bool passedDeadline(const RunVariables& run, Clock& clock);
inline bool readingPastDeadline(Single reading, Single shuffleStart, Single shuffleDeadline) {
  Wide sinceMidnight = reading;
  if (sinceMidnight < shuffleStart) sinceMidnight += secondsPerDay;
  return sinceMidnight > shuffleDeadline;
}

// The elapsed time of the run, with a day added when the run crossed midnight.
Single elapsedSince(Single startTime, Single now);

}  // namespace kavelo
