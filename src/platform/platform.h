// SPDX-License-Identifier: MIT
#pragma once
// The platform as the program sees it: the DOS and BIOS services it relies
// on, each behind its own small interface, so a test can put a fake clock,
// screen or file system in the place of the host's.

#include "platform/keyboard/keyboard.h"
#include "platform/machine/environment.h"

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
