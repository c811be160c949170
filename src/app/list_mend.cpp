// SPDX-License-Identifier: MIT
#include "app/list_mend.h"

#include <algorithm>
#include <set>

namespace kavelo {

// Joins the old names that are still present, in their order, with the sorted pictures that no old
// entry stands for, then cuts the result at the limit. The count of kept names marks where the new
// ones begin.
ListMend mendList(const std::vector<OldEntry>& old, std::vector<std::string> pictures, std::size_t limit) {
  ListMend mend;
  std::vector<std::string> names;
  std::set<std::string> listed;
  for (const OldEntry& entry : old) {
    if (!entry.present) {
      ++mend.gone;
      continue;
    }
    names.push_back(entry.name);
    if (entry.standsFor) listed.insert(*entry.standsFor);
  }
  // Byte order, whatever the locale or the order of the folder on disk.
  std::sort(pictures.begin(), pictures.end());
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  const std::size_t kept = names.size();
  for (std::string& picture : pictures) {
    if (!listed.contains(picture)) names.push_back(std::move(picture));
  }
  // With a limit of 500, 498 kept names and 4 new pictures, added becomes 2 and the other 2 go to
  // leftOut.
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (at < limit) {
      mend.lines.push_back(listLineFor(names[at]));
      if (at >= kept) ++mend.added;
    } else {
      mend.leftOut.push_back(std::move(names[at]));
    }
  }
  return mend;
}

}  // namespace kavelo
