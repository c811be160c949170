// SPDX-License-Identifier: MIT
#include "platform/terminal/last_keys.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>

namespace kavelo {

namespace {

int signalOfKey(char key) {
  switch (static_cast<std::uint8_t>(key)) {
    case 0x03:
      return SIGINT;
    case 0x1C:
      return SIGQUIT;
    case 0x1A:
      return SIGTSTP;
    default:
      return 0;
  }
}

bool isText(char key) {
  const auto code = static_cast<std::uint8_t>(key);
  return code >= 0x20 || code == '\t' || code == '\r' || code == '\n' || code == 0x08;
}

// The length of the key that begins with ESC at `at`: an arrow or a
// function key (ESC [ ... final, ESC O x) or Alt with a key (ESC x).
std::size_t escapeKeyLength(std::string_view keys, std::size_t at) {
  std::size_t end = at + 1;
  if (end >= keys.size()) return end - at;
  const char kind = keys[end++];
  if (kind == 'O' && end < keys.size()) return end + 1 - at;
  if (kind != '[') return end - at;
  auto isFinal = [](char key) { return static_cast<std::uint8_t>(key) >= 0x40 && static_cast<std::uint8_t>(key) <= 0x7E; };
  while (end < keys.size() && !isFinal(keys[end])) ++end;
  return std::min(end + 1, keys.size()) - at;
}

void appendText(std::string& to, std::string_view keys) {
  for (std::size_t at = 0; at < keys.size();) {
    if (keys[at] == '\x1b') {
      at += escapeKeyLength(keys, at);
      continue;
    }
    if (isText(keys[at])) to.push_back(keys[at]);
    ++at;
  }
}

}  // namespace

LastKeys sortLastKeys(std::string_view keysHeld, HeldKeys held, std::string_view typedLast) {
  LastKeys sorted;
  std::size_t after = 0;
  for (std::size_t at = 0; at < typedLast.size(); ++at) {
    const int signal = signalOfKey(typedLast[at]);
    if (signal == 0) continue;
    if (sorted.signal == 0) sorted.signal = signal;
    after = at + 1;
  }
  // What follows a signal key does not join what came before it.
  if (held == HeldKeys::SomeLost && sorted.signal == 0) return sorted;
  if (sorted.signal == 0) appendText(sorted.handedOn, keysHeld);
  appendText(sorted.handedOn, typedLast.substr(after));
  return sorted;
}

}  // namespace kavelo
