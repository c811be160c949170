// SPDX-License-Identifier: MIT
#pragma once
// How the list is made again from a folder of pictures: what is still
// there keeps its place, so the order that the runs have built up is kept;
// what is gone goes; new pictures come after, in the order of their names.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/list_lines.h"

namespace kavelo {

// One name of the old list, as the folder has it now.
struct OldEntry {
  std::string name;  // as the line gives it to COPY (listedName)
  bool present = false;  // COPY would find a picture by that name
  // The folder's own name of the picture it finds there, when it finds one
  // in the folder of pictures itself; nothing for one elsewhere.
  std::optional<std::string> standsFor;
};

struct ListMend {
  std::vector<std::string> lines;  // the new list, in order, each as listLineFor gives it
  std::size_t added = 0;           // pictures of the folder that are new in the list
  std::size_t gone = 0;            // names of the old list whose picture is gone
  std::vector<std::string> leftOut;  // pictures past the limit, in the order they would have come
};

// The old entries in their order, then the folder's pictures that none of
// them stands for, sorted by their bytes; the first `limit` of these.
ListMend mendList(const std::vector<OldEntry>& old, std::vector<std::string> pictures,
                  std::size_t limit = listLineLimit);

}  // namespace kavelo
