// SPDX-License-Identifier: MIT
#include "platform/exec/child_keys.h"

#include <signal.h>

namespace kavelo {

CommandKeys::Key CommandKeys::kindOf(char key) {
  switch (static_cast<std::uint8_t>(key)) {
    case 0x03:
      return Key::Break;
    case 0x1C:
      return Key::Quit;
    case 0x13:
      return Key::Pause;
    case 0x10:
      return Key::Echo;
    default:
      return Key::Other;
  }
}

void CommandKeys::endPause(CommandKeyActions& actions) {
  if (!paused_) return;
  paused_ = false;
  actions.resumeOutput();
}

void CommandKeys::take(std::string_view keys, CommandKeyActions& actions) {
  // Set once a key of this read has ended a pause: the rest of the read
  // belongs to that key.
  bool pauseEnded = false;
  std::string typed;
  auto handOn = [&] {
    if (typed.empty()) return;
    actions.input(typed);
    typed.clear();
  };
  for (const char key : keys) {
    switch (kindOf(key)) {
      case Key::Break:
      case Key::Quit:
        handOn();
        // A command held at its output could not end.
        endPause(actions);
        actions.breakOff(kindOf(key) == Key::Break ? SIGINT : SIGQUIT);
        break;
      case Key::Echo:
        handOn();
        actions.togglePrinterEcho();
        if (paused_) pauseEnded = true;
        endPause(actions);
        break;
      case Key::Pause:
        if (paused_ || pauseEnded) break;
        handOn();
        paused_ = true;
        actions.pauseOutput();
        break;
      case Key::Other:
        if (paused_) {
          pauseEnded = true;
          endPause(actions);
          break;
        }
        if (!pauseEnded) typed.push_back(key);
        break;
    }
  }
  handOn();
}

}  // namespace kavelo
