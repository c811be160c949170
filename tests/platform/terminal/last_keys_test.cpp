// SPDX-License-Identifier: MIT
// The keys of a run's last instant, as the shell is to see them.

#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/last_keys.h"

namespace kavelo::testing {
namespace {

TEST(LastKeysTest, SignalKeysTypedLastActAsTheTerminalsOwnAndTextReachesTheShell) {
  struct Case {
    const char* name;
    std::string held;
    HeldKeys kept;
    std::string typedLast;
    int signal;
    std::string handedOn;
  };
  const std::vector<Case> cases = {
      {"nothing", "", HeldKeys::All, "", 0, ""},
      {"a line typed before the run, then Enter", "ls -l", HeldKeys::All, "\r", 0, "ls -l\r"},
      {"Ctrl+C typed last", "", HeldKeys::All, "\x03", SIGINT, ""},
      {"Ctrl+\\ typed last", "", HeldKeys::All, "\x1c", SIGQUIT, ""},
      {"Ctrl+Z typed last", "", HeldKeys::All, "\x1a", SIGTSTP, ""},
      // The terminal throws away what came before its interrupt.
      {"text before Ctrl+C goes with it", "echo one", HeldKeys::All, "two\x03three", SIGINT, "three"},
      {"the first signal key decides", "", HeldKeys::All, "\x1a\x03", SIGTSTP, ""},
      // In the run they were plain keys.
      {"Ctrl+Z and Ctrl+\\ the run held", "a\x1a" "b\x1c", HeldKeys::All, "", 0, "ab"},
      {"other control keys are dropped", "\x04\x01", HeldKeys::All, "x\x7f\t\x08y", 0, "x\x7f\t\x08y"},
      {"arrows, function keys and Alt go whole", "a\x1b[A\x1b[15~b\x1bOPc\x1b" "d", HeldKeys::All, "e\x1b[1;5", 0,
       "abce"},
      // A line with a part missing is no line the user typed.
      {"keys lost from the run's hold", "rm -rf ~/projects/o", HeldKeys::SomeLost, "\r", 0, ""},
      {"keys lost, then Ctrl+C", "make", HeldKeys::SomeLost, "\x03ls\r", SIGINT, "ls\r"},
      {"text that is not ASCII", "caf\xc3\xa9", HeldKeys::All, "", 0, "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LastKeys sorted = sortLastKeys(c.held, c.kept, c.typedLast);
    EXPECT_EQ(sorted.signal, c.signal);
    EXPECT_EQ(sorted.handedOn, c.handedOn);
  }
}

}  // namespace
}  // namespace kavelo::testing
