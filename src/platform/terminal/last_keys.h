// SPDX-License-Identifier: MIT
#pragma once
// The keys of the last instant of a run: what the run held and never used,
// and what was typed after the keyboard was last read, looked at before
// the terminal is given back. The shell is to see them as if the terminal
// had been its own all along:
//
//   Ctrl+C (03h), Ctrl+\ (1Ch), Ctrl+Z (1Ah) typed last: the signal the
//     terminal would have sent (SIGINT, SIGQUIT, SIGTSTP), the first of
//     them; what was typed before the last of them goes, as the terminal
//     throws its input away for them
//   text, Enter, Tab and the erasing keys: handed on to the shell
//   any other control key, an arrow or function key, Alt with a key:
//     dropped (in the run it was a plain key)
//
// The keys the run held were the run's plain keys: Ctrl+Z and Ctrl+\ among
// them are dropped, not taken for signals. When the run could not hold all
// that was typed, no text is handed on but what follows a signal key typed
// last: a line with a part missing from its middle is no line the user
// typed.

#include <string>
#include <string_view>

namespace kavelo {

struct LastKeys {
  int signal = 0;  // 0 when none
  std::string handedOn;
};

enum class HeldKeys { All, SomeLost };

LastKeys sortLastKeys(std::string_view keysHeld, HeldKeys held, std::string_view typedLast);

}  // namespace kavelo
