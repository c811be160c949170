// SPDX-License-Identifier: MIT
#pragma once
// The list c:\backgrnd.lst as lines of text, seen from the host side:
// outside a run, to mend it and to tell what is wrong with it. A run reads
// it by its own rules (list_file.h); these functions never take part in a
// run.

#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

// The most lines a run takes; a 501st stops it.
inline constexpr std::size_t listLineLimit = 500;

enum class LineEnds : std::uint8_t {
  // As a run reads the file: CR LF or CR ends a line, a lone LF is text.
  AsARunReadsThem,
  // As the person who wrote it meant it: CR LF, CR and LF each end one.
  AsMeant,
};

// The lines of the file's bytes. Either way NUL bytes are dropped and 1Ah
// ends the file. A file with no bytes before its end has no lines.
std::vector<std::string> listLines(std::string_view bytes, LineEnds ends);

// Whether the file holds an LF that no CR comes before: a list written
// with Unix line ends, which a run reads as one long name.
bool holdsLoneLineFeed(std::string_view bytes);

// The file name that a line stands for, as COPY takes it: without the
// blanks and tabs around it, and without double quotes around the whole.
std::string listedName(std::string_view line);

// Whether COPY would take a line as more than one name: a blank or a tab
// in a name that is not in double quotes.
bool needsQuotes(std::string_view line);

// The line that gives COPY this name: in double quotes when it holds a
// blank or a tab.
std::string listLineFor(std::string_view name);

// The whole file of these lines, each ended by CR LF.
std::string listText(const std::vector<std::string>& lines);

}  // namespace kavelo
