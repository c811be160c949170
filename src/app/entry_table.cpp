// SPDX-License-Identifier: MIT
#include "app/entry_table.h"

namespace kavelo {

void EntryTable::clear() {
  for (ProgramString& entry : entries_) entry = ProgramString();
}

}  // namespace kavelo
