// SPDX-License-Identifier: MIT
#pragma once
// The variables of the run. They live for the whole run; every number starts
// at 0 and every text empty.

#include "app/entry_table.h"
#include "system/single.h"
#include "system/string_space.h"

namespace kavelo {

struct RunVariables {
  Single startTime = 0;
  EntryTable entryTable;
  Single readIndex = 0;
  Single entryCount = 0;
  Single shuffleStart = 0;  // the reading the deadline was taken from
  Single shuffleDeadline = 0;
  Single swapCount = 0;
  Single lastDraw = 0;
  Single slotA = 0;
  Single slotB = 0;
  ProgramString firstHolding;   // the two texts of an exchange
  ProgramString secondHolding;
  Single pickIndex = 0;
  Single pickSlot = 0;
  ProgramString chosenName;
  Single writeIndex = 0;
  Single writeLimit = 0;
  ProgramString copyCommand;
  Single elapsedSeconds = 0;
};

}  // namespace kavelo
