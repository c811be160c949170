// SPDX-License-Identifier: MIT
#include "system/message_catalogue.h"

#include <algorithm>
#include <array>

namespace kavelo {

namespace {

// The texts are views of string literals, so what messageText returns stays valid for the whole
// program and needs no owner.
struct Message {
  std::uint16_t number;
  std::string_view text;
};

// Sorted by number.
constexpr std::array<Message, 54> catalogue{{
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1027, "CASE ELSE expected"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Advanced feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9400, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
}};

// Requires strictly rising numbers, so a duplicate fails as well as a misplaced row. If the
// array's size exceeded its rows, the spare rows would hold number 0 and fail too.
constexpr bool sortedByNumber() {
  for (std::size_t i = 1; i < catalogue.size(); ++i)
    if (catalogue[i - 1].number >= catalogue[i].number) return false;
  return true;
}
// messageText searches by halves and could miss rows in an unsorted table; checking here turns a
// badly placed row into a build error.
static_assert(sortedByNumber());

}  // namespace

std::string_view messageText(std::uint16_t number) {
  // Finds the first row whose number is not below the one sought, which may be a different number
  // or the end of the table.
  auto found = std::lower_bound(catalogue.begin(), catalogue.end(), number,
                                [](const Message& m, std::uint16_t n) { return m.number < n; });
  // The end test must come first, since a number above 9804h has no row to read. 1008h lands on
  // the row of 1009h and is turned away by the comparison.
  if (found != catalogue.end() && found->number == number) return found->text;
  // This calls the function again with 10FFh, which is itself in group 10h: its row must stay in
  // the table, or the call would never end.
  if (isRuntimeErrorMessage(number)) return messageText(message::unprintableError);
  return {};
}

}  // namespace kavelo
