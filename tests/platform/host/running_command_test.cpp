// SPDX-License-Identifier: MIT
// How the run ends the command it has started: with the run's own signal
// passed on, a grace to end on its own, a stopped command let go on, its
// whole group gone, a deaf one killed, and waited for; and how the command goes with the run
// when the run is killed outright.

#include "platform/host/running_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kavelo {
namespace {

// Generous for a busy machine: an end that comes, comes at once.
constexpr auto reportBound = std::chrono::seconds(30);

int reportTo = -1;  // the write end of the report, in a command
constexpr unsigned lastingSeconds = 120;

void say(const char* text) {
  const ssize_t ignored = ::write(reportTo, text, std::strlen(text));
  static_cast<void>(ignored);
}

void pauseFor(long milliseconds) {
  timespec step{0, milliseconds * 1'000'000};
  ::nanosleep(&step, nullptr);
}

// A command that tidies up on the signal: says so, takes a moment, says
// it is done, ends. Killed outright, it says no more.
void tidyUp(int signal) {
  char got[] = "got 00\n";
  got[4] = static_cast<char>('0' + signal / 10);
  got[5] = static_cast<char>('0' + signal % 10);
  say(got);
  pauseFor(20);
  say("tidied\n");
  ::_exit(0);
}

enum class Stance : std::uint8_t { TidiesUp, StopsAfterReady, LeavesAHelperInItsGroup, Deaf };
enum class CommandGroup : std::uint8_t { Own, Runs };

// What a command said, read until it says `until` or, with nothing to wait
// for, until every holder of the report has gone.
class Report {
 public:
  Report() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~Report() {
    if (read_ >= 0) ::close(read_);
    closeWriteEnd();
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  int writeEnd() const { return write_; }
  void closeWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

  // False when the bound passed first.
  bool readUntil(const std::string& until = {}) {
    const auto end = std::chrono::steady_clock::now() + reportBound;
    while (until.empty() || text_.find(until) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{read_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char bytes[256];
      const ssize_t got = ::read(read_, bytes, sizeof bytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return until.empty();
      text_.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  int read_ = -1;
  int write_ = -1;
  std::string text_;
};

// Starts a command that says "waiting" once it can take `signal`.
pid_t startCommand(Report& report, Stance stance, CommandGroup group, int signal) {
  const pid_t child = ::fork();
  if (child != 0) {
    if (child > 0 && group == CommandGroup::Own) ::setpgid(child, child);
    return child;
  }
  reportTo = report.writeEnd();
  // Whatever becomes of the test, the command ends in time (an alarm is
  // not passed on to a child: each sets its own).
  ::alarm(lastingSeconds);
  if (group == CommandGroup::Own) ::setpgid(0, 0);
  if (stance == Stance::LeavesAHelperInItsGroup && ::fork() == 0) {
    // Deaf to the signal, it holds the report until it is killed.
    ::alarm(lastingSeconds);
    ::signal(signal, SIG_IGN);
    say("helper deaf\n");
    for (;;) ::pause();
  }
  struct sigaction tidying {};
  tidying.sa_handler = stance == Stance::Deaf ? SIG_IGN : tidyUp;
  sigemptyset(&tidying.sa_mask);
  ::sigaction(signal, &tidying, nullptr);
  say("waiting\n");
  if (stance == Stance::StopsAfterReady) ::raise(SIGSTOP);
  for (;;) ::pause();
}

bool waitedForAlready(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, WNOHANG) < 0 && errno == ECHILD;
}

void killOutright(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

struct EndCase {
  const char* name;
  int signal;
  Stance stance;
  CommandGroup group;
};

class EndingTheCommandTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndingTheCommandTest, GetsTheRunsSignalTimeToTidyUpAndIsWaitedFor) {
  const EndCase& given = GetParam();
  Report report;
  const pid_t child = startCommand(report, given.stance, given.group, given.signal);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(report.readUntil("waiting\n")) << report.text();
  if (given.stance == Stance::LeavesAHelperInItsGroup) {
    ASSERT_TRUE(report.readUntil("helper deaf\n"));
  }
  if (given.stance == Stance::StopsAfterReady) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the command never stopped";
  }
  report.closeWriteEnd();

  noteRunningCommand(child);
  errno = EXDEV;
  endRunningCommand(given.signal);
  EXPECT_EQ(errno, EXDEV) << "the interrupted code's errno is not kept";

  const bool gone = report.readUntil();
  if (!gone) ::kill(-child, SIGKILL);
  EXPECT_TRUE(waitedForAlready(child)) << "the command is not waited for";
  if (!waitedForAlready(child)) killOutright(child);
  EXPECT_TRUE(gone) << "something of the command's group is left: " << report.text();
  std::string expected = std::string("got ") + (given.signal < 10 ? "0" : "") + std::to_string(given.signal) +
                         "\ntidied\n";
  if (given.stance == Stance::Deaf) expected = "waiting\n";
  EXPECT_TRUE(report.text().ends_with(expected)) << report.text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingTheCommandTest,
    ::testing::Values(EndCase{"TerminatedInItsOwnGroup", SIGTERM, Stance::TidiesUp, CommandGroup::Own},
                      EndCase{"InterruptedInItsOwnGroup", SIGINT, Stance::TidiesUp, CommandGroup::Own},
                      EndCase{"HungUpInTheRunsGroup", SIGHUP, Stance::TidiesUp, CommandGroup::Runs},
                      EndCase{"QuitInTheRunsGroup", SIGQUIT, Stance::TidiesUp, CommandGroup::Runs},
                      EndCase{"StoppedInItsOwnGroup", SIGTERM, Stance::StopsAfterReady, CommandGroup::Own},
                      EndCase{"StoppedInTheRunsGroup", SIGINT, Stance::StopsAfterReady, CommandGroup::Runs},
                      EndCase{"WithAHelperDeafToTheSignal", SIGTERM, Stance::LeavesAHelperInItsGroup,
                              CommandGroup::Own},
                      EndCase{"DeafInItsOwnGroup", SIGTERM, Stance::Deaf, CommandGroup::Own},
                      EndCase{"DeafInTheRunsGroup", SIGHUP, Stance::Deaf, CommandGroup::Runs}),
    [](const auto& p) { return std::string(p.param.name); });

// A command in its own group that tidies up on SIGTERM, once it waits for
// it; 0 when it never came that far.
pid_t startWaitingCommand(Report& report) {
  const pid_t child = startCommand(report, Stance::TidiesUp, CommandGroup::Own, SIGTERM);
  if (child <= 0) return 0;
  if (!report.readUntil("waiting\n")) {
    killOutright(child);
    return 0;
  }
  report.closeWriteEnd();
  return child;
}

TEST(RunningCommandTest, EndsTheCommandWhenTheRunUnwindsPastTheWait) {
  Report report;
  const pid_t child = startWaitingCommand(report);
  ASSERT_GT(child, 0) << report.text();
  bool unwound = false;
  try {
    RunningCommand running(child);
    throw std::runtime_error("an error past the wait");
  } catch (const std::runtime_error&) {
    unwound = true;
  }
  ASSERT_TRUE(unwound);
  EXPECT_TRUE(waitedForAlready(child)) << "the command outlives the unwinding";
  if (!waitedForAlready(child)) killOutright(child);
  ASSERT_TRUE(report.readUntil());
  EXPECT_EQ(report.text(), "waiting\ngot 15\ntidied\n");
}

TEST(RunningCommandTest, LeavesACommandAloneOnceItHasBeenWaitedFor) {
  Report report;
  const pid_t child = startWaitingCommand(report);
  ASSERT_GT(child, 0) << report.text();
  {
    RunningCommand running(child);
    running.waitedFor();
  }
  noteRunningCommand(child);
  forgetRunningCommand();
  endRunningCommand(SIGTERM);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "a command no longer noted was ended";
  killOutright(child);
  ASSERT_TRUE(report.readUntil());
  EXPECT_EQ(report.text(), "waiting\n");
}

// A run between its fork and its command's exec, killed outright, or gone
// before its command made its request.
enum class RunEnd : std::uint8_t { KilledAfterTheRequest, GoneBeforeTheRequest };

// The run is a process of its own here; the command says its number,
// then "alive" once it made its request and lived on.
pid_t startRunWithCommand(Report& report, RunEnd end) {
  const pid_t runner = ::fork();
  if (runner != 0) return runner;
  reportTo = report.writeEnd();
  ::alarm(lastingSeconds);
  const pid_t run = ::getpid();
  const pid_t command = ::fork();
  if (command != 0) {
    if (end == RunEnd::GoneBeforeTheRequest) ::_exit(0);
    for (;;) ::pause();
  }
  ::alarm(lastingSeconds);
  char number[32];
  std::snprintf(number, sizeof number, "command %d\n", static_cast<int>(::getpid()));
  say(number);
  if (end == RunEnd::GoneBeforeTheRequest) {
    while (::getppid() == run) pauseFor(1);
  }
  endWithTheRun(run);
  say("alive\n");
  for (;;) ::pause();
}

pid_t commandIn(const std::string& text) {
  const std::size_t at = text.find("command ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::stoi(text.substr(at + 8)));
}

TEST(RunningCommandTest, CommandGoesWhenTheRunIsKilledOutright) {
  Report report;
  const pid_t run = startRunWithCommand(report, RunEnd::KilledAfterTheRequest);
  ASSERT_GT(run, 0);
  ASSERT_TRUE(report.readUntil("alive\n")) << report.text();
  report.closeWriteEnd();
  killOutright(run);
  const bool gone = report.readUntil();
  if (!gone) ::kill(commandIn(report.text()), SIGKILL);
  EXPECT_TRUE(gone) << "the command outlives the run";
}

TEST(RunningCommandTest, CommandOfARunAlreadyGoneEndsAtOnce) {
  Report report;
  const pid_t run = startRunWithCommand(report, RunEnd::GoneBeforeTheRequest);
  ASSERT_GT(run, 0);
  ASSERT_EQ(::waitpid(run, nullptr, 0), run);
  report.closeWriteEnd();
  const bool gone = report.readUntil();
  ASSERT_NE(commandIn(report.text()), 0) << "the command never started";
  if (!gone) ::kill(commandIn(report.text()), SIGKILL);
  EXPECT_TRUE(gone);
  EXPECT_EQ(report.text().find("alive"), std::string::npos) << "the command went on without its run";
}

}  // namespace
}  // namespace kavelo
