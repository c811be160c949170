// SPDX-License-Identifier: MIT
// The picture's path as a file URI and as a GVariant string.

#include <gtest/gtest.h>

#include "desktop/desktop_text.h"

namespace kavelo {
namespace {

// Feeds paths to fileUri and gvariantString and compares the exact text each returns. Both tests
// use this row type and the same loop, but the two notations escape different bytes, so each has
// its own table.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(DesktopTextTest, AFileUriEscapesEveryByteButTheUnreservedOnesAndSlashes) {
  const std::vector<TextCase> cases = {
      {"a plain path", "/home/anna/m/c/windows/temp.jpg", "file:///home/anna/m/c/windows/temp.jpg"},
      {"unreserved marks stay", "/a-b_c.d~e/f", "file:///a-b_c.d~e/f"},
      {"a blank", "/my pictures/t.jpg", "file:///my%20pictures/t.jpg"},
      {"UTF-8 bytes, in upper-case hex", "/\xC3\xA4/t.jpg", "file:///%C3%A4/t.jpg"},
      {"bytes that are not UTF-8", "/\xFF\x80/t.jpg", "file:///%FF%80/t.jpg"},
      {"quotes, dollar, percent, hash, question mark", "/'\"$%#?/t", "file:///%27%22%24%25%23%3F/t"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileUri(c.input), c.expected);
  }
}

TEST(DesktopTextTest, AGVariantStringIsQuotedWithItsQuotesBackslashesAndControlBytesEscaped) {
  const std::vector<TextCase> cases = {
      {"plain", "/m/t.jpg", "'/m/t.jpg'"},
      {"a single quote", "/it's/t.jpg", "'/it\\'s/t.jpg'"},
      {"a backslash", "/a\\b", "'/a\\\\b'"},
      {"double quotes and dollar as they are", "/\"$x\"", "'/\"$x\"'"},
      {"control bytes", "/a\nb\x7F", "'/a\\u000Ab\\u007F'"},
      {"UTF-8 as it is", "/\xC3\xA4", "'/\xC3\xA4'"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gvariantString(c.input), c.expected);
  }
}

}  // namespace
}  // namespace kavelo
