// SPDX-License-Identifier: MIT
#pragma once
// The EntryTable: the lines of the background list at positions 1 to 500.

#include <array>

#include "system/runtime_error.h"
#include "system/single.h"
#include "system/string_space.h"

namespace kavelo {

class EntryTable {
 public:
  static constexpr int firstPosition = 1;
  static constexpr int lastPosition = 500;

  // The entry at a position held as a Single: Overflow outside the 16-bit
  // range, "Subscript out of range" outside 1 to 500.
  ProgramString& entrySlot(Single position) {
    int index = toTableIndex(position);
    if (index < firstPosition || index > lastPosition) [[unlikely]]
      raiseError(SubscriptOutOfRange);
    return entries_[static_cast<std::size_t>(index - firstPosition)];
  }

  // Every entry empty again, as at the start of a run.
  void clear();

 private:
  std::array<ProgramString, lastPosition> entries_;
};

}  // namespace kavelo
