// SPDX-License-Identifier: MIT
// A new window size, and going on after a stop, each ask once for the
// whole screen again, and wake whoever waits to draw it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_signals.h"
#include "platform/terminal/terminal.h"
#include "support/pseudo_terminal.h"

namespace kavelo::testing {
namespace {

// What the process found, as its exit status: the request there once, then
// gone, and the listener told once.
enum Found : int { RequestedOnce = 1, ThenNoMore = 2, ListenerToldOnce = 4, All = 7 };

TEST(TerminalRedrawTest, NewSizeOrGoingOnAsksOnceForTheWholeScreen) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  const int device = pty.device();
  for (int signal : {SIGWINCH, SIGCONT}) {
    SCOPED_TRACE(::strsignal(signal));
    EXPECT_EXIT(
        {
          Terminal terminal(device, device);
          terminal.takeOver();
          terminal.followJobControl();
          static int told = 0;
          listenForRedraw([](void*) { ++told; }, nullptr);
          const bool before = terminal.takeRedrawRequest();
          static_cast<void>(before);
          std::raise(signal);
          int found = 0;
          if (terminal.takeRedrawRequest()) found |= RequestedOnce;
          if (!terminal.takeRedrawRequest()) found |= ThenNoMore;
          if (told == 1) found |= ListenerToldOnce;
          terminal.giveBack();
          std::_Exit(found);
        },
        ::testing::ExitedWithCode(All), "");
  }
}

}  // namespace
}  // namespace kavelo::testing
