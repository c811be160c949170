// SPDX-License-Identifier: MIT
// The list made again from a folder: the old order kept, the gone dropped,
// the new after them by name, never more than the limit.

#include "app/list_mend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo {
namespace {

using Names = std::vector<std::string>;

OldEntry here(const std::string& name) { return {name, true, name}; }
OldEntry gone(const std::string& name) { return {name, false, std::nullopt}; }
// Found by COPY, but not among the folder's own names (another folder,
// or the folder's own name in another case).
OldEntry elsewhere(const std::string& name) { return {name, true, std::nullopt}; }

TEST(ListMendTest, KeepsTheOldOrderDropsTheGoneAndAddsTheNewByName) {
  struct Case {
    const char* name;
    std::vector<OldEntry> old;
    Names pictures;  // in the folder's own order, which must not matter
    std::size_t limit;
    Names lines;
    std::size_t added;
    std::size_t gone;
    Names leftOut;
  };
  const std::vector<Case> cases = {
      {"a first list", {}, {"c.jpg", "a.jpg", "B.PNG"}, 500, {"B.PNG", "a.jpg", "c.jpg"}, 3, 0, {}},
      {"nothing changed", {here("z.jpg"), here("a.jpg")}, {"a.jpg", "z.jpg"}, 500, {"z.jpg", "a.jpg"}, 0, 0, {}},
      {"kept in the old order, the new after them",
       {here("z.jpg"), gone("weg.jpg"), here("m.jpg")},
       {"m.jpg", "b.jpg", "z.jpg", "a.jpg"},
       500,
       {"z.jpg", "m.jpg", "a.jpg", "b.jpg"},
       2,
       1,
       {}},
      {"a name with a blank in quotes", {here("met spatie.jpg")}, {"met spatie.jpg", "x y.png"}, 500,
       {"\"met spatie.jpg\"", "\"x y.png\""}, 1, 0, {}},
      {"a line the user gave twice stays twice", {here("a.jpg"), here("a.jpg")}, {"a.jpg"}, 500, {"a.jpg", "a.jpg"}, 0, 0, {}},
      {"found elsewhere: kept, and the folder's own still new",
       {elsewhere("..\\oud\\a.jpg")},
       {"a.jpg"},
       500,
       {"..\\oud\\a.jpg", "a.jpg"},
       1,
       0,
       {}},
      {"past the limit the last by name are left out", {here("b.jpg")}, {"d.jpg", "c.jpg", "a.jpg", "b.jpg"}, 3,
       {"b.jpg", "a.jpg", "c.jpg"}, 2, 0, {"d.jpg"}},
      {"an old list too long keeps its first", {here("a.jpg"), here("b.jpg"), here("c.jpg")}, {"a.jpg", "b.jpg", "c.jpg", "n.jpg"}, 2,
       {"a.jpg", "b.jpg"}, 0, 0, {"c.jpg", "n.jpg"}},
      {"every picture gone", {gone("a.jpg"), gone("b.jpg")}, {}, 500, {}, 0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListMend mend = mendList(c.old, c.pictures, c.limit);
    EXPECT_EQ(mend.lines, c.lines);
    EXPECT_EQ(mend.added, c.added);
    EXPECT_EQ(mend.gone, c.gone);
    EXPECT_EQ(mend.leftOut, c.leftOut);
  }
}

}  // namespace
}  // namespace kavelo
