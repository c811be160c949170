// SPDX-License-Identifier: MIT
#include "interpreter/command_words.h"

namespace kavelo {

namespace {

// Cuts a command line into its parts without changing the text it is given. Trimming, splitCommand
// and unclosedQuote return views into the caller's buffer, which must outlive them, while
// splitParameters and inCapitals build strings of their own. Letters are tested and changed as
// ASCII, whatever the locale.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool endsWord(char c) { return isBlank(c) || c == '\\' || c == '/' || c == '.'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

CommandWords splitCommand(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !endsWord(line[end])) ++end;
  // The character that ended the word stays at the front of rest: "cd..\x" gives "cd" and "..\x".
  return {line.substr(0, end), line.substr(end)};
}

std::vector<std::string> splitParameters(std::string_view text) {
  std::vector<std::string> parameters;
  std::string current;
  bool inParameter = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // A quote begins a parameter even with nothing inside it, so "" gives one empty parameter.
      inParameter = true;
      continue;
    }
    if (isBlank(c) && !quoted) {
      if (inParameter) parameters.push_back(std::move(current));
      // The move above leaves current in an unspecified state, so it is cleared before it is
      // filled again.
      current.clear();
      inParameter = false;
      continue;
    }
    current += c;
    inParameter = true;
  }
  if (inParameter) parameters.push_back(std::move(current));
  return parameters;
}

std::optional<std::string_view> unclosedQuote(std::string_view text) {
  std::optional<std::size_t> openedAt;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '"') continue;
    // Quotes pair up from the left: in a"b"c"d the third one, at index 5, stays open and the
    // result is "d with its quote.
    openedAt = openedAt ? std::nullopt : std::optional<std::size_t>(at);
  }
  if (!openedAt) return std::nullopt;
  return text.substr(*openedAt);
}

bool isSwitch(std::string_view parameter) {
  if (parameter.size() == 2) return parameter[0] == '/' && isAsciiLetter(parameter[1]);
  if (parameter.size() == 3) return parameter[0] == '/' && parameter[1] == '-' && isAsciiLetter(parameter[2]);
  return false;
}

bool isDriveOnly(std::string_view text) { return text.size() == 2 && isAsciiLetter(text[0]) && text[1] == ':'; }

std::string inCapitals(std::string_view text) {
  std::string capitals(text);
  for (char& c : capitals) c = upperAscii(c);
  return capitals;
}

}  // namespace kavelo
