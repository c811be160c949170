// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>

#include "console/format_single.h"

namespace kavelo {
namespace {

// Values whose decimal spelling would not pin the Single are given by bits.
constexpr Single fromBits(std::uint32_t bits) { return std::bit_cast<Single>(bits); }

struct FormatCase {
  Single value;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << "bits " << std::hex << std::bit_cast<std::uint32_t>(c.value) << " -> [" << c.text
             << "]";
}

class FormatSingleTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatSingleTable, GivesSignPositionAndNumberText) {
  EXPECT_EQ(formatSingle(GetParam().value), GetParam().text);
}

// The numbers a run shows: counts, draws, picks and elapsed times.
INSTANTIATE_TEST_SUITE_P(NumbersOfTheRun, FormatSingleTable, ::testing::Values(
    FormatCase{1234.0f, " 1234"},
    FormatCase{37.0f, " 37"},
    FormatCase{25.0f, " 25"},
    FormatCase{0.0f, " 0"},
    FormatCase{fromBits(0x3F349EC3), " .7055475"},      // 0.7055475115776062
    FormatCase{fromBits(0x3F088E7A), " .533424"},       // 0.5334240198135376
    FormatCase{fromBits(0x3C65AA40), " 1.401764E-02"},  // 0.014017641544342041
    FormatCase{fromBits(0x3D563886), " .0523"},         // 0.052299998700618744
    FormatCase{1.75f, " 1.75"},
    FormatCase{1.7578125f, " 1.757813"},
    FormatCase{-86399.5078125f, "-86399.51"},
    FormatCase{1000000.0f, " 1000000"},
    FormatCase{10000000.0f, " 1E+07"},
    FormatCase{16777216.0f, " 1.677722E+07"},
    FormatCase{1234567.5f, " 1234568"},
    FormatCase{fromBits(0x33D6BF95), " .0000001"},  // 1.0000000116860974E-07
    FormatCase{fromBits(0x3400D959), " 1.2E-07"},   // 1.199999957179898E-07
    FormatCase{fromBits(0x3DFCD6E4), " .1234567"}   // 0.12345674633979797
));

INSTANTIATE_TEST_SUITE_P(EdgesOfTheForm, FormatSingleTable, ::testing::Values(
    FormatCase{-0.0f, " 0"},
    FormatCase{0.5f, " .5"},
    FormatCase{100.0f, " 100"},
    FormatCase{9999999.0f, " 9999999"},
    FormatCase{fromBits(0x3C4A4533), " .0123456"},      // 0.012345599941909313
    FormatCase{fromBits(0x3C4A457E), " 1.234567E-02"},  // 0.012345669791102409
    FormatCase{fromBits(0xB400D959), "-1.2E-07"},
    FormatCase{15000000512.0f, " 1.5E+10"},
    FormatCase{99999.9921875f, " 99999.99"},
    FormatCase{9999999.6f, " 1E+07"},                // stored as 10000000
    FormatCase{fromBits(0x24E69594), " 1E-16"},      // 9.9999995068793452E-17, seven 9s carry
    FormatCase{fromBits(0x7F7FFFFF), " 3.402823E+38"},
    FormatCase{fromBits(0xFF7FFFFF), "-3.402823E+38"},
    FormatCase{fromBits(0x00800000), " 1.175494E-38"},  // smallest normal
    FormatCase{fromBits(0x00000001), " 1.401298E-45"},
    FormatCase{fromBits(0x80000001), "-1.401298E-45"}
));

// The seven digits come from the sixteen-digit form by its 8th digit alone:
// an exact half goes up whatever the 7th digit, and an 8th digit of 4 stays
// down however many 9s follow it.
INSTANTIATE_TEST_SUITE_P(SevenDigitRounding, FormatSingleTable, ::testing::Values(
    FormatCase{1234568.5f, " 1234569"},
    FormatCase{1.2265625f, " 1.226563"},
    FormatCase{-1.2265625f, "-1.226563"},
    FormatCase{fromBits(0x36AFC14F), " 5.23791E-06"},   // 5.2379104999999981E-06
    FormatCase{fromBits(0x614DE861), " 2.373954E+20"},  // 237395449999999893504 -> ...4999999999
    FormatCase{fromBits(0x651F8DB3), " 4.709188E+22"}   // 47091884999999964053504
));

// Infinities and not-a-numbers, which a run never produces.
INSTANTIATE_TEST_SUITE_P(NonNumbers, FormatSingleTable, ::testing::Values(
    FormatCase{fromBits(0x7F800000), " 1.#INF"},
    FormatCase{fromBits(0xFF800000), "-1.#INF"},
    FormatCase{fromBits(0xFFC00000), "-1.#IND"},  // the processor's default not-a-number
    FormatCase{fromBits(0x7FC00000), " 1.#NAN"},
    FormatCase{fromBits(0xFFC00001), "-1.#NAN"},
    FormatCase{fromBits(0x7F800001), " 1.#NAN"},
    FormatCase{fromBits(0xFF800001), "-1.#NAN"}
));

}  // namespace
}  // namespace kavelo
