// SPDX-License-Identifier: MIT
// How a program that a break ended ends by that signal once it is done:
// by the signal's default even where it was blocked or handled, not at all where the
// caller ignores it, and, for a break by a key, with its whole job, as the
// terminal's own Ctrl+C would have ended it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host_signals.h"

namespace kavelo {
namespace {

constexpr int wentOn = 7;

enum class Before : std::uint8_t { Nothing, Blocked, Ignored, HandledToNoEnd };

struct EndCase {
  const char* name;
  int signal;
  Before before;
  bool ends;
};

void PrintTo(const EndCase& given, std::ostream* out) { *out << given.name; }

[[noreturn]] void endAfter(const EndCase& given) {
  if (given.before == Before::Ignored) std::signal(given.signal, SIG_IGN);
  if (given.before == Before::HandledToNoEnd) std::signal(given.signal, [](int) {});
  if (given.before == Before::Blocked) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, given.signal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  }
  endByEndSignal(given.signal, SignalReach::Process);
  std::_Exit(wentOn);
}

class EndingBySignal : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndingBySignal, EndsByTheSignalUnlessTheCallerIgnoresIt) {
  const EndCase& given = GetParam();
  if (given.ends) {
    EXPECT_EXIT(endAfter(given), ::testing::KilledBySignal(given.signal), "");
  } else {
    EXPECT_EXIT(endAfter(given), ::testing::ExitedWithCode(wentOn), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingBySignal,
    ::testing::Values(EndCase{"Interrupt", SIGINT, Before::Nothing, true},
                      EndCase{"Terminate", SIGTERM, Before::Nothing, true},
                      EndCase{"HangUp", SIGHUP, Before::Nothing, true},
                      EndCase{"BlockedInterrupt", SIGINT, Before::Blocked, true},
                      EndCase{"BlockedHangUp", SIGHUP, Before::Blocked, true},
                      EndCase{"HandledTerminate", SIGTERM, Before::HandledToNoEnd, true},
                      EndCase{"IgnoredInterrupt", SIGINT, Before::Ignored, false},
                      EndCase{"IgnoredHangUp", SIGHUP, Before::Ignored, false},
                      EndCase{"NoEndSignal", SIGUSR1, Before::Nothing, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A job of two: the program, which leads the group, and another process
// in it that holds `report` open until it ends.
[[noreturn]] void endTheJobFrom(int reportWrite) {
  ::setpgid(0, 0);
  int ready[2];
  if (::pipe(ready) != 0) std::_Exit(90);
  const pid_t other = ::fork();
  if (other == 0) {
    ::alarm(120);  // ends in time whatever becomes of the test
    // Holding nothing but the report: the death test waits for the end of
    // whatever it gave its child.
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != reportWrite) ::close(fd);
    }
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The other one has closed its end of `ready` once it is in the group.
  if (other < 0 || ::read(ready[0], &byte, 1) != 0) std::_Exit(91);
  ::close(reportWrite);
  endByEndSignal(SIGINT, SignalReach::Job);
  std::_Exit(wentOn);
}

TEST(EndingTheJobBySignal, EndsEveryProcessOfTheJob) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  EXPECT_EXIT(endTheJobFrom(report[1]), ::testing::KilledBySignal(SIGINT), "");
  ::close(report[1]);
  pollfd ended{report[0], POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 30'000), 1) << "the other process of the job outlives it";
  char byte = 0;
  EXPECT_EQ(::read(report[0], &byte, 1), 0);
  ::close(report[0]);
}

}  // namespace
}  // namespace kavelo
