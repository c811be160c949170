// SPDX-License-Identifier: MIT
#include "platform/terminal/last_keys.h"

#include <signal.h>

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

void appendText(std::string& to, std::string_view keys) {
  for (const char key : keys)
    if (isText(key)) to.push_back(key);
}

}  // namespace

LastKeys sortLastKeys(std::string_view keysHeld, std::string_view typedLast) {
  LastKeys sorted;
  std::size_t after = 0;
  for (std::size_t at = 0; at < typedLast.size(); ++at) {
    const int signal = signalOfKey(typedLast[at]);
    if (signal == 0) continue;
    if (sorted.signal == 0) sorted.signal = signal;
    after = at + 1;
  }
  if (sorted.signal == 0) appendText(sorted.handedOn, keysHeld);
  appendText(sorted.handedOn, typedLast.substr(after));
  return sorted;
}

}  // namespace kavelo
