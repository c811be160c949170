// SPDX-License-Identifier: MIT
// The list as lines seen from outside a run: read as a run reads it (to
// tell what is wrong with it) and as its writer meant it (to mend it).

#include "app/list_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo {
namespace {

using Lines = std::vector<std::string>;

// The two readings part only over a line feed with no CR before it. To a run that LF is text, and
// so is a CR right after it; as meant, each of the two ends a line, so "a\n\rb\r\n" gives "a", ""
// and "b".
TEST(ListLinesTest, SplitAsARunReadsThemAndAsTheWriterMeantThem) {
  struct Case {
    const char* name;
    // A std::string with a given length, since a NUL would end a plain literal early: the NUL row
    // passes 9 bytes, and its last one, after CR LF, still makes an empty line.
    std::string bytes;
    Lines asARun;
    Lines asMeant;
  };
  // The marker's literal is split before "a.jpg" because a is a hex digit and would be taken into
  // the \x1A escape.
  const std::vector<Case> cases = {
      {"no bytes", "", {}, {}},
      {"the end marker first", "\x1A" "a.jpg\r\n", {}, {}},
      {"CR LF", "a.jpg\r\nb.jpg\r\n", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}},
      {"CR alone", "a.jpg\rb.jpg\r", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}},
      {"no line end at the end", "a.jpg\r\nb.jpg", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}},
      {"LF alone: one long name to a run", "a.jpg\nb.jpg\n", {"a.jpg\nb.jpg\n"}, {"a.jpg", "b.jpg"}},
      {"a CR right after LF is text to a run", "a\n\rb\r\n", {"a\n\rb"}, {"a", "", "b"}},
      {"NUL dropped, also a line of NUL alone", std::string("a\0.jpg\r\n\0", 9), {"a.jpg", ""}, {"a.jpg", ""}},
      {"a blank line", "a.jpg\r\n\r\nb.jpg\r\n", {"a.jpg", "", "b.jpg"}, {"a.jpg", "", "b.jpg"}},
      {"the end marker ends the file", "a.jpg\r\nb.j\x1Apg\r\n", {"a.jpg", "b.j"}, {"a.jpg", "b.j"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listLines(c.bytes, LineEnds::AsARunReadsThem), c.asARun);
    EXPECT_EQ(listLines(c.bytes, LineEnds::AsMeant), c.asMeant);
  }
}

TEST(ListLinesTest, ALoneLineFeedIsTold) {
  struct Case {
    std::string bytes;
    bool lone;
  };
  // An LF is lone unless the byte just before it is a CR, so one at the very start counts and
  // "\r\r\n" holds none. Past the end marker nothing counts.
  const std::vector<Case> cases = {
      {"a.jpg\r\nb.jpg\r\n", false}, {"a.jpg\nb.jpg", true}, {"\nb.jpg\r\n", true},
      {"a.jpg\r\r\n", false},        {"a.jpg\r\n\x1A\n", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holdsLoneLineFeed(c.bytes), c.lone) << c.bytes;
}

TEST(ListLinesTest, NamesAreQuotedForCopyExactlyWhenTheyHoldABlank) {
  struct Case {
    std::string line;
    std::string name;
    // Asked of the line as it stands: false where quotes already enclose the name, or where the
    // only blanks are around it.
    bool needsQuotes;
    std::string written;  // the line listLineFor gives for the name
  };
  const std::vector<Case> cases = {
      {"zee.jpg", "zee.jpg", false, "zee.jpg"},
      {"  zee.jpg\t", "zee.jpg", false, "zee.jpg"},
      {"\"met spatie.jpg\"", "met spatie.jpg", false, "\"met spatie.jpg\""},
      {"met spatie.jpg", "met spatie.jpg", true, "\"met spatie.jpg\""},
      {"met\ttab.jpg", "met\ttab.jpg", true, "\"met\ttab.jpg\""},
      {"\"zee.jpg\"", "zee.jpg", false, "zee.jpg"},
      {"\"open.jpg", "\"open.jpg", false, "\"open.jpg"},
      {"", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(listedName(c.line), c.name);
    EXPECT_EQ(needsQuotes(c.line), c.needsQuotes);
    // Built from the expected name, not the line, so needless quotes are not kept: "zee.jpg" in
    // quotes comes back bare.
    EXPECT_EQ(listLineFor(c.name), c.written);
  }
}

// Lines are joined as given, quotes included, and an empty list gives no bytes at all, not a
// single CR LF.
TEST(ListLinesTest, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(listText({"a.jpg", "\"b c.jpg\""}), "a.jpg\r\n\"b c.jpg\"\r\n");
  EXPECT_EQ(listText({}), "");
}

}  // namespace
}  // namespace kavelo
