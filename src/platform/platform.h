// SPDX-License-Identifier: MIT
#pragma once
// The platform as the program sees it: the DOS and BIOS services it relies
// on, each behind its own small interface, so a test can put a fake clock,
// screen or file system in the place of the host's.

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/keyboard.h"

namespace kavelo {

class DosFiles;
class TimeOfDay;
class VideoBios;
class DosConsole;
class ProgramLoader;

// The keyboard of a platform that has none to watch.
inline Keyboard& noKeyboard() {
  static NoKeyboard none;
  return none;
}

// The strings of the program's environment block, in order.
using Environment = std::vector<std::string>;

// The first environment string that begins exactly with `name` (which ends
// in '='), or nothing. An empty string ends the environment.
inline const std::string* findEnvironmentValue(const Environment& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.empty()) break;
    if (entry.starts_with(name)) return &entry;
  }
  return nullptr;
}

struct Platform {
  DosFiles& files;
  TimeOfDay& timeOfDay;
  VideoBios& video;
  DosConsole& dos;
  ProgramLoader& loader;
  Environment environment;
  Keyboard& keyboard = noKeyboard();
};

}  // namespace kavelo
