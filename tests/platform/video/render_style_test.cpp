// SPDX-License-Identifier: MIT
// What the terminal is taken to show: full colour where COLORTERM says so,
// UTF-8 unless the locale that decides the character set says otherwise.

#include "platform/video/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kavelo {
namespace {

// Checks how the colour depth and the glyph set are chosen, in two ways. The parameterized cases
// hand a COLORTERM value and a locale straight to renderStyleFor and leave the environment alone.
// The last test sets the real variables and asks renderStyleFromEnvironment, while LocaleVariables
// holds the process's own values from before the first change until the test returns.
struct StyleCase {
  const char* colorterm;
  const char* locale;
  ColorDepth colors;
  GlyphSet glyphs;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in StyleCase's namespace.
// Both pointers are streamed as they are, so a case gives an empty string, not null, for a value
// that is absent.
void PrintTo(const StyleCase& given, std::ostream* out) {
  *out << "COLORTERM=" << given.colorterm << " locale=" << given.locale;
}

class RenderStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(RenderStyleTest, FollowsColortermAndTheLocalesCharacterSet) {
  const RenderStyle style = renderStyleFor(GetParam().colorterm, GetParam().locale);
  EXPECT_EQ(style.colors, GetParam().colors);
  EXPECT_EQ(style.glyphs, GetParam().glyphs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderStyleTest,
    ::testing::Values(StyleCase{"", "", ColorDepth::Ansi16, GlyphSet::Utf8},
                      StyleCase{"truecolor", "en_US.UTF-8", ColorDepth::TrueColor, GlyphSet::Utf8},
                      StyleCase{"24bit", "nl_NL.utf8", ColorDepth::TrueColor, GlyphSet::Utf8},
                      StyleCase{"TrueColor", "C.UTF-8", ColorDepth::TrueColor, GlyphSet::Utf8},
                      StyleCase{"24BIT", "", ColorDepth::TrueColor, GlyphSet::Utf8},
                      StyleCase{"yes", "nl_NL.UTF8", ColorDepth::Ansi16, GlyphSet::Utf8},
                      StyleCase{"", "C", ColorDepth::Ansi16, GlyphSet::Ascii},
                      StyleCase{"", "POSIX", ColorDepth::Ansi16, GlyphSet::Ascii},
                      StyleCase{"", "nl_NL.ISO-8859-1", ColorDepth::Ansi16, GlyphSet::Ascii}));

// The locale's variables as the test found them, put back at its end.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (const char* name : names) {
      // The value is copied before unsetenv, because getenv's pointer may not survive a change to
      // the environment. An unset variable is kept as nullopt, distinct from one set to nothing.
      const char* value = std::getenv(name);
      saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
      ::unsetenv(name);
    }
  }
  ~LocaleVariables() {
    // Goes by index: saved_ holds one entry for each name, in the order of names.
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (saved_[i]) {
        ::setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

  static constexpr const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG", "COLORTERM"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(RenderStyleEnvironmentTest, TheFirstSetOfLcAllLcCtypeAndLangDecides) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    GlyphSet glyphs;
  };
  // An empty variable counts as unset: with LC_ALL empty, LC_CTYPE=C wins over LANG=en_US.UTF-8
  // and gives Ascii. With all three empty the answer is Utf8.
  const Case cases[] = {
      {"C", "en_US.UTF-8", "en_US.UTF-8", GlyphSet::Ascii}, {"en_US.UTF-8", "C", "C", GlyphSet::Utf8},
      {"", "C", "en_US.UTF-8", GlyphSet::Ascii},           {"", "", "C", GlyphSet::Ascii},
      {"", "nl_NL.UTF-8", "C", GlyphSet::Utf8},            {"", "", "", GlyphSet::Utf8},
  };
  const LocaleVariables kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + c.lcAll + " LC_CTYPE=" + c.lcCtype + " LANG=" + c.lang);
    ::setenv("LC_ALL", c.lcAll, 1);
    ::setenv("LC_CTYPE", c.lcCtype, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(renderStyleFromEnvironment().glyphs, c.glyphs);
  }
}

}  // namespace
}  // namespace kavelo
