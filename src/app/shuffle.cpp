// SPDX-License-Identifier: MIT
#include "app/shuffle.h"

namespace kavelo {

Single floorToPosition(Single value, Single entryCount) {
  // The product is floored exactly, never stored first: 0.69999999 x 10
  // floors to 6, where the stored product 7.0 would floor to 7.
  return store(floorToWhole(static_cast<Wide>(value) * static_cast<Wide>(entryCount)));
}

Single raiseBelowOne(Single position, Single entryCount) {
  return position < 1 ? entryCount : position;
}

void takeShuffleDeadline(RunVariables& run, Clock& clock) {
  run.shuffleStart = clock.secondsSinceMidnight();
  run.shuffleDeadline = store(floorToWhole(run.shuffleStart) + 1);
}

bool passedDeadline(const RunVariables& run, Clock& clock) {
  return readingPastDeadline(clock.secondsSinceMidnight(), run.shuffleStart, run.shuffleDeadline);
}

Single elapsedSince(Single startTime, Single now) {
  Wide end = now;
  if (end < startTime) end += secondsPerDay;
  return store(end - static_cast<Wide>(startTime));
}

}  // namespace kavelo
