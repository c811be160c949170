#include "app/entry_table.h"

#include "system/runtime_error.h"

namespace kavelo {

ProgramString& EntryTable::entrySlot(Single position) {
  int index = toTableIndex(position);
  if (index < firstPosition || index > lastPosition) raiseError(SubscriptOutOfRange);
  return entries_[static_cast<std::size_t>(index - firstPosition)];
}

void EntryTable::clear() {
  for (ProgramString& entry : entries_) entry = ProgramString();
}

}  // namespace kavelo
