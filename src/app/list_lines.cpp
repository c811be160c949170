// SPDX-License-Identifier: MIT
#include "app/list_lines.h"

namespace kavelo {

namespace {

// Takes the bytes of the list apart into lines and puts lines together again, without touching a
// file. listLines splits by one of two rules for line ends; listedName and needsQuotes then
// interpret one line, and listLineFor and listText go the other way, from names to the bytes of a
// new file.
constexpr char endMarker = '\x1A';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutBlanksAround(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The size test keeps a single double quote from counting as both the opening and the closing one.
bool isQuotedWhole(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

}  // namespace

std::vector<std::string> listLines(std::string_view bytes, LineEnds ends) {
  if (std::size_t marker = bytes.find(endMarker); marker != std::string_view::npos) bytes = bytes.substr(0, marker);
  std::vector<std::string> lines;
  std::string line;
  bool started = false;
  // A run takes a CR right after LF bytes of the same line as text.
  bool afterLineFeed = false;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    // Set for NULs too, so a last line made of nothing but NULs still counts as an empty line, as
    // it does in a run.
    started = true;
    if (c == '\0') {
      afterLineFeed = false;
      continue;
    }
    // For a LF CR b CR LF, a run's rule gives the one line a LF CR b, while AsMeant gives three:
    // a, an empty one and b.
    const bool endsLine = c == '\r' ? !(ends == LineEnds::AsARunReadsThem && afterLineFeed)
                                    : c == '\n' && ends == LineEnds::AsMeant;
    if (!endsLine) {
      line += c;
      afterLineFeed = c == '\n';
      continue;
    }
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    lines.push_back(std::move(line));
    // A string that was moved from has no promised content, so it is emptied before the next line
    // is gathered.
    line.clear();
    started = false;
    afterLineFeed = false;
  }
  if (started) lines.push_back(std::move(line));
  return lines;
}

bool holdsLoneLineFeed(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == endMarker) return false;
    // In CR LF LF the second LF counts as lone, since the byte before it is an LF.
    if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) return true;
  }
  return false;
}

std::string listedName(std::string_view line) {
  std::string_view name = withoutBlanksAround(line);
  if (isQuotedWhole(name)) name = name.substr(1, name.size() - 2);
  return std::string(name);
}

bool needsQuotes(std::string_view line) {
  std::string_view name = withoutBlanksAround(line);
  return !isQuotedWhole(name) && name.find_first_of(" \t") != std::string_view::npos;
}

std::string listLineFor(std::string_view name) {
  if (name.find_first_of(" \t") == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

std::string listText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kavelo
