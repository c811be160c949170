// SPDX-License-Identifier: MIT
#pragma once
// How a DOS command line falls apart: the command word, then its
// parameters. The word ends at a blank or tab, and also at "\", "/" or
// ".", so that "cd..", "cd\windows" and "echo." read as DOS users type
// them. Parameters are separated by blanks and tabs; a part in double
// quotes keeps its blanks ("my pictures\sea.jpg" in quotes is one
// parameter), the quotes themselves are dropped. Quotes are this
// interpreter's own addition for host names with blanks, so a quote left
// open is an error of the line, not the start of a name that runs to its
// end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

struct CommandWords {
  std::string_view word;
  // Everything after the word, untouched.
  std::string_view rest;
};

CommandWords splitCommand(std::string_view line);
std::vector<std::string> splitParameters(std::string_view text);
// The text from a double quote that no other one closes to its end;
// nothing when every quote is closed.
std::optional<std::string_view> unclosedQuote(std::string_view text);

// "/B", "/-Y": a letter after a slash, perhaps negated. A longer text after
// a slash is a path, "/" being a separator of DOS paths too.
bool isSwitch(std::string_view parameter);
// "D:" and nothing else.
bool isDriveOnly(std::string_view text);
std::string_view trimBlanks(std::string_view text);
// The line without the CR and LF that DOS leaves at the end of a line it
// hands over.
std::string_view withoutLineEnd(std::string_view line);
// The text with ASCII letters in capitals, as DOS shows its paths.
std::string inCapitals(std::string_view text);

}  // namespace kavelo
