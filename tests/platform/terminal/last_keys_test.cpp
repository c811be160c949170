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
    std::string typedLast;
    int signal;
    std::string handedOn;
  };
  const std::vector<Case> cases = {
      {"nothing", "", "", 0, ""},
      {"a line typed before the run, then Enter", "ls -l", "\r", 0, "ls -l\r"},
      {"Ctrl+C typed last", "", "\x03", SIGINT, ""},
      {"Ctrl+\\ typed last", "", "\x1c", SIGQUIT, ""},
      {"Ctrl+Z typed last", "", "\x1a", SIGTSTP, ""},
      // The terminal throws away what came before its interrupt.
      {"text before Ctrl+C goes with it", "echo one", "two\x03three", SIGINT, "three"},
      {"the first signal key decides", "", "\x1a\x03", SIGTSTP, ""},
      // In the run they were plain keys.
      {"Ctrl+Z and Ctrl+\\ the run held", "a\x1a" "b\x1c", "", 0, "ab"},
      {"other control keys are dropped", "\x1b[A\x04", "x\x7f\t\x08y", 0, "[Ax\x7f\t\x08y"},
      {"text that is not ASCII", "caf\xc3\xa9", "", 0, "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LastKeys sorted = sortLastKeys(c.held, c.typedLast);
    EXPECT_EQ(sorted.signal, c.signal);
    EXPECT_EQ(sorted.handedOn, c.handedOn);
  }
}

}  // namespace
}  // namespace kavelo::testing
