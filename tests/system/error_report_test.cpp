// SPDX-License-Identifier: MIT
// The fatal report byte for byte, the texts behind it, and the addresses
// that tell one failing call site from another.

#include "system/error_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "system/message_catalogue.h"

namespace kavelo {
namespace {

// Pins the text a failed run leaves on the screen and the numbers that go into it. errorReportText
// joins the message, this fixed location text and the segment and offset in hexadecimal, with a
// line end on both sides. messageText supplies the message, and programLocation derives the
// address from a step and a call within it. Spaces count here, including the three before "at".
const std::string locationText = " in line No line number in module KAVELO   at address ";

TEST(ErrorReportTest, ReportIsTheMessageWithItsLocationBetweenLineEnds) {
  struct Case {
    const char* name;
    std::uint16_t messageNumber;
    ProgramLocation location;
    std::string report;
  };
  // Run-time errors are 0x1000 plus their number: 0x1035 is error 53, "File not found". The 0x98xx
  // conditions print no address even though one is passed in.
  const std::vector<Case> cases = {
      {"a run-time error", 0x1035, {0x0B2A, 0x03C5}, "\r\nFile not found" + locationText + "0B2A:03C5\r\n"},
      {"hexadecimal in upper case", 0x103D, {0x0B2A, 0xBEEF}, "\r\nDisk full" + locationText + "0B2A:BEEF\r\n"},
      {"all four digits", 0x1009, {0x00A0, 0x0005}, "\r\nSubscript out of range" + locationText + "00A0:0005\r\n"},
      {"a number without text", 0x1021, {0x0B2A, 0x0185}, "\r\nUnprintable error" + locationText + "0B2A:0185\r\n"},
      {"the unprintable error itself", 0x10FF, {0x0B2A, 0x0185},
       "\r\nUnprintable error" + locationText + "0B2A:0185\r\n"},
      {"a start-up condition has no location", 0x9800, {0x0B2A, 0x0185}, "\r\nRequires DOS 2.10 or later\r\n"},
      {"nor has a memory-arena condition", 0x9803, {0x0B2A, 0x0185}, "\r\nDOS memory-arena error\r\n"},
      {"nor the other", 0x9804, {0x0B2A, 0x0185}, "\r\nFar heap corrupt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorReportText(c.messageNumber, c.location), c.report);
  }
}

TEST(ErrorReportTest, ErrorNumbersWithoutTextOfTheirOwnAreUnprintable) {
  // The set is used in both directions: a number in it must have a text of its own, and a number
  // outside it must give exactly the fallback. A newly added text therefore needs its number here.
  const std::set<int> withText = {2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 39, 40, 50,
                                  51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72, 73,
                                  74, 75, 76};
  for (int n = 1; n <= 255; ++n) {
    std::string_view text = messageText(static_cast<std::uint16_t>(0x1000 + n));
    if (withText.contains(n)) {
      EXPECT_NE(text, "Unprintable error") << n;
      EXPECT_FALSE(text.empty()) << n;
    } else {
      EXPECT_EQ(text, "Unprintable error") << n;
    }
  }
}

TEST(ErrorReportTest, EveryCallSiteOfTheRunHasAnAddressOfItsOwn) {
  std::set<std::uint16_t> offsets;
  for (int step = 1; step <= 69; ++step) {
    for (int call = 0; call <= 4; ++call) {
      ProgramLocation location = programLocation(static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(call));
      EXPECT_EQ(location.segment, codeSegment);
      // The set drops duplicates, so two call sites sharing an offset would leave fewer than the
      // 345 entries expected from 69 steps of 5 calls. The segment is the same for all, so the
      // offset alone must tell them apart.
      offsets.insert(location.offset);
    }
  }
  EXPECT_EQ(offsets.size(), 69u * 5u);
}

}  // namespace
}  // namespace kavelo
