// SPDX-License-Identifier: MIT
// A signal that ends the run reaches the command under way as itself, so
// that the command ends as the run does (an interrupt as an interrupt, a
// hang-up as a hang-up), before the run ends with it.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/running_command.h"
#include "platform/terminal/terminal.h"
#include "support/pseudo_terminal.h"

namespace kavelo::testing {
namespace {

int reportTo = -1;  // in the command: where it says which signal it got

void sayWhichSignal(int signal) {
  char got[] = "got 00\n";
  got[4] = static_cast<char>('0' + signal / 10);
  got[5] = static_cast<char>('0' + signal % 10);
  const ssize_t ignored = ::write(reportTo, got, sizeof got - 1);
  static_cast<void>(ignored);
  ::_exit(0);
}

// What the command said, until every holder of the report has gone.
std::string readAll(int fd) {
  std::string text;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) <= 0) return text + "(no end)";
    char bytes[64];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got <= 0) return text;
    text.append(bytes, static_cast<std::size_t>(got));
  }
}

// The run, with its command under way, ended by `signal`.
[[noreturn]] void runEndedWith(int signal, int device, int reportWrite) {
  struct rlimit none {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  int ready[2];
  if (::pipe(ready) != 0) std::_Exit(90);
  const pid_t command = ::fork();
  if (command == 0) {
    reportTo = reportWrite;
    // Ends in time even when nothing ends it.
    ::alarm(120);
    struct sigaction saying {};
    saying.sa_handler = sayWhichSignal;
    sigemptyset(&saying.sa_mask);
    for (int each : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGPIPE}) ::sigaction(each, &saying, nullptr);
    const ssize_t told = ::write(ready[1], "r", 1);
    static_cast<void>(told);
    // Holding nothing but the report: the death test waits for the end of
    // whatever it gave its child.
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != reportWrite) ::close(fd);
    }
    for (;;) ::pause();
  }
  char byte = 0;
  if (command < 0 || ::read(ready[0], &byte, 1) != 1) std::_Exit(91);
  Terminal terminal(device, device);
  terminal.takeOver();
  terminal.giveBackOnFatalSignals();
  noteRunningCommand(command);
  std::raise(signal);
  std::_Exit(92);
}

class RunEndedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(RunEndedBySignal, PassesItsSignalOnToTheCommand) {
  const int signal = GetParam();
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const int device = pty.device();
  EXPECT_EXIT(runEndedWith(signal, device, report[1]), ::testing::KilledBySignal(signal), "");
  ::close(report[1]);
  const std::string said = readAll(report[0]);
  ::close(report[0]);
  char expected[] = "got 00\n";
  expected[4] = static_cast<char>('0' + signal / 10);
  expected[5] = static_cast<char>('0' + signal % 10);
  EXPECT_EQ(said, expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunEndedBySignal,
                         ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGPIPE),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

}  // namespace
}  // namespace kavelo::testing
