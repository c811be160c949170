// SPDX-License-Identifier: MIT
// The end signals held back while a file is put in place: none acts before
// the hold is over, and each acts once it is.

#include <gtest/gtest.h>

#include <csignal>

#include "platform/host/host_signals.h"

namespace kavelo {
namespace {

volatile std::sig_atomic_t received = 0;

void count(int) { received = received + 1; }

TEST(EndSignalsHeldBackTest, AnEndSignalActsOnlyOnceTheHoldIsOver) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    struct sigaction counting {};
    struct sigaction before {};
    counting.sa_handler = count;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(signal, &counting, &before), 0);
    received = 0;
    {
      EndSignalsHeldBack heldBack;
      ASSERT_EQ(::raise(signal), 0);
      sigset_t pending;
      sigpending(&pending);
      EXPECT_EQ(sigismember(&pending, signal), 1) << "the signal was not sent";
      EXPECT_EQ(received, 0);
    }
    EXPECT_EQ(received, 1);
    ::sigaction(signal, &before, nullptr);
  }
}

}  // namespace
}  // namespace kavelo
