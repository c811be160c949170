// SPDX-License-Identifier: MIT
// Taking the terminal over and giving it back, around a child and when a
// signal ends the process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_signals.h"
#include "platform/terminal/terminal.h"
#include "support/pseudo_terminal.h"

namespace kavelo::testing {
namespace {

// Runs a Terminal on a pseudo terminal, so that a test can look at both sides: the line settings
// the Terminal leaves on the device, and the bytes it draws. The settings are saved before a
// Terminal exists, as the state that giving back must restore. Reading the drawn bytes also
// consumes them, which is why tests read and discard the output of takeOver() before checking what
// a later step sends. The usual order is takeOver(), perhaps an output point or a handBack() and
// takeBack() pair around a child, then giveBack().
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running on a device that isn't there.
    ASSERT_TRUE(pty.ready());
    original = pty.settings();
  }
  // Compares the four flag words only; control characters such as VMIN and the line speeds don't
  // count.
  static bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
  }
  PseudoTerminal pty;
  termios original{};
};

TEST_F(TerminalTest, TakenOverTheKeyboardGivesEveryKeyAtOnceAndTheCursorHides) {
  Terminal terminal(pty.device(), pty.device());
  ASSERT_TRUE(terminal.inputIsTerminal());
  ASSERT_TRUE(terminal.outputIsTerminal());
  terminal.takeOver();
  const termios raw = pty.settings();
  // Without ICANON keys arrive before Enter, and without ISIG Ctrl-C arrives as a byte instead of
  // raising a signal.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // With IXON off Ctrl-S and Ctrl-Q reach the program, and with ICRNL off Enter stays a carriage
  // return.
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(pty.drawn(), "\x1b[?25l");
  terminal.giveBack();
}

// Row and column are one-based; row 0 means that no output point is noted.
struct LeaveCase {
  std::string name;
  int row;
  int column;
  std::string expected;
  // Test output names the case by this instead of dumping its members, escape bytes included.
  friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalLeaveTest : public TerminalTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(TerminalLeaveTest, GivenBackTheShellContinuesAtColumnOneBelowTheLastLine) {
  const LeaveCase& c = GetParam();
  Terminal terminal(pty.device(), pty.device());
  terminal.takeOver();
  (void)pty.drawn();
  if (c.row > 0) terminal.noteOutputPoint(c.row, c.column);
  terminal.giveBack();
  EXPECT_EQ(pty.drawn(), c.expected);
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

// CAN (\x18) first cancels an escape sequence cut off halfway. Resetting the scroll region with
// ESC[r homes the cursor, so the move to row 7 has to follow it. At column 9 the line is
// unfinished, and CR LF takes the cursor on to the next row. With nothing drawn the region is left
// alone, so the cursor stays where the shell had it.
INSTANTIATE_TEST_SUITE_P(
    Points, TerminalLeaveTest,
    ::testing::Values(LeaveCase{"LineEnded", 7, 1, "\x18\x1b[0m\x1b[r\x1b[7;1H\x1b[?25h"},
                      // "*Break*" without a line end: the prompt goes below it.
                      LeaveCase{"InTheMiddleOfALine", 7, 9, "\x18\x1b[0m\x1b[r\x1b[7;1H\r\n\x1b[?25h"},
                      LeaveCase{"NothingDrawn", 0, 0, "\x18\x1b[0m\x1b[?25h"}),
    [](const auto& p) { return p.param.name; });

TEST_F(TerminalTest, GivingBackTwiceActsOnce) {
  Terminal terminal(pty.device(), pty.device());
  terminal.takeOver();
  terminal.giveBack();
  (void)pty.drawn();
  terminal.giveBack();
  EXPECT_EQ(pty.drawn(), "");
}

// takeBack() must read the settings anew before going raw, because the final giveBack() has to
// restore what the child left and not the state saved at the start.
TEST_F(TerminalTest, ChildGetsTheTerminalAsFoundAndItsChangesAreKept) {
  Terminal terminal(pty.device(), pty.device());
  terminal.takeOver();
  terminal.handBack();
  EXPECT_TRUE(sameSettings(pty.settings(), original));
  // The child turns echo of control characters off, say.
  termios changed = pty.settings();
  // A flag in c_lflag, so sameSettings() sees the difference.
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  ::tcsetattr(pty.device(), TCSANOW, &changed);
  terminal.takeBack();
  EXPECT_EQ(pty.settings().c_lflag & ICANON, 0u);
  terminal.giveBack();
  EXPECT_TRUE(sameSettings(pty.settings(), changed));
}

TEST_F(TerminalTest, HandingBackShowsTheCursorAndTakingItAgainHidesIt) {
  Terminal terminal(pty.device(), pty.device());
  terminal.takeOver();
  (void)pty.drawn();
  terminal.handBack();
  EXPECT_EQ(pty.drawn(), "\x1b[0m\x1b[?25h");
  terminal.takeBack();
  EXPECT_EQ(pty.drawn(), "\x1b[?25l");
  terminal.giveBack();
}

// Rows come before columns. The extra parentheses stop the macro from splitting its arguments at
// the comma inside the braces.
TEST_F(TerminalTest, SizeIsTheTerminalWindows) {
  pty.setSize(24, 132);
  Terminal terminal(pty.device(), pty.device());
  EXPECT_EQ(terminal.size(), (TerminalSize{24, 132}));
}

// The signal a handler of its own already takes in this build (the
// sanitizers take the faults): then the terminal cannot be given back
// first, and nothing is to be proven.
bool handledAlready(int signal) {
  // Passing no new action makes sigaction() only report the current one.
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  // With SA_SIGINFO set the handler is in the other member of the union, so the flag is tested
  // before sa_handler is read. An ignored signal counts as handled too.
  return (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
}

TEST_F(TerminalTest, SignalThatEndsTheProcessGivesTheTerminalBackFirst) {
  const int device = pty.device();
  for (int signal : {SIGTERM, SIGPIPE, SIGUSR1, SIGALRM, SIGQUIT, SIGRTMIN, SIGILL, SIGSEGV}) {
    SCOPED_TRACE(::strsignal(signal));
    if (handledAlready(signal)) {
      std::printf("skipped %s: this build's sanitizer handles it\n", ::strsignal(signal));
      continue;
    }
    // The block runs in a child process that shares the pseudo terminal, so the parent can inspect
    // the settings and bytes left behind. KilledBySignal also requires the handler to let the
    // signal end the process, not to exit with a code.
    EXPECT_EXIT(
        {
          // No core file from the signals that would leave one.
          const rlimit none{};
          ::setrlimit(RLIMIT_CORE, &none);
          Terminal terminal(device, device);
          terminal.takeOver();
          terminal.noteOutputPoint(3, 1);
          terminal.giveBackOnFatalSignals();
          std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_TRUE(sameSettings(pty.settings(), original));
    const std::string drawn = pty.drawn();
    // The bytes of takeOver() are in here too, hence a search. The point noted was column 1, so no
    // CR LF stands between the move and the cursor.
    EXPECT_NE(drawn.find("\x1b[3;1H\x1b[?25h"), std::string::npos);
  }
}

// The giving back is held up in its last write (nobody reads the
// terminal): a signal that comes then still finds the settings to put back.
TEST_F(TerminalTest, SignalWhileTheTerminalIsGivenBackStillGivesTheSettingsBack) {
  const int device = pty.device();
  EXPECT_EXIT(
      {
        Terminal terminal(device, device);
        terminal.takeOver();
        terminal.noteOutputPoint(3, 1);
        terminal.giveBackOnFatalSignals();
        // The terminal full: what giving back writes waits for room.
        const int full = ::open(pty.deviceName().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
        const std::string chunk(4096, 'x');
        while (::write(full, chunk.data(), chunk.size()) > 0) {
        }
        std::thread signaller([] {
          ::usleep(100'000);
          ::kill(::getpid(), SIGTERM);
        });
        signaller.detach();
        terminal.giveBack();
        // Given back before the signal came: nothing to prove.
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(sameSettings(pty.settings(), original));
  (void)pty.drawn();
}

// Stopped as the run ends and continued with fg, the terminal shows the
// shell's "Stopped" and "fg" lines: unless the screen was drawn again
// since, the cursor stays where the shell left it.
TEST_F(TerminalTest, ContinuedAfterTheLastDrawingTheCursorStaysWhereTheShellLeftIt) {
  struct Case {
    const char* name;
    bool drawnAgain;
    std::string givenBack;
  };
  const std::vector<Case> cases = {
      {"not drawn again", false, "\x18\x1b[0m\x1b[?25h"},
      {"drawn again", true, "\x18\x1b[0m\x1b[r\x1b[7;1H\x1b[?25h"},
  };
  const std::string name = pty.deviceName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)pty.drawn();
    EXPECT_EXIT(
        {
          // Its own session, with the terminal as its controlling terminal
          // and itself in the terminal's front, as a job is.
          ::setsid();
          const int device = ::open(name.c_str(), O_RDWR);
          Terminal terminal(device, device);
          terminal.takeOver();
          terminal.noteOutputPoint(7, 1);
          terminal.suspend();
          terminal.resume();
          if (c.drawnAgain && !terminal.takeRedrawRequest()) std::_Exit(3);
          terminal.giveBack();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string drawn = pty.drawn();
    // What follows the going on (CAN, the cursor hidden) is the giving back.
    const std::size_t resumed = drawn.rfind("\x18\x1b[?25l");
    ASSERT_NE(resumed, std::string::npos) << drawn;
    EXPECT_EQ(drawn.substr(resumed + 7), c.givenBack);
  }
}

// A parent may start a program with signals ignored, as nohup does with SIGHUP, and none of the
// three installers may replace that. Exit code 7 means the signal was neither acted on nor
// recorded, 8 that an end signal became pending; death by the signal fails as well.
TEST_F(TerminalTest, SignalIgnoredAtTheStartStaysIgnored) {
  const int device = pty.device();
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGUSR1, SIGTSTP, SIGWINCH}) {
    SCOPED_TRACE(::strsignal(signal));
    EXPECT_EXIT(
        {
          ::signal(signal, SIG_IGN);
          Terminal terminal(device, device);
          terminal.takeOver();
          terminal.giveBackOnFatalSignals();
          terminal.followJobControl();
          installEndSignals([](void*, int) {}, nullptr);
          std::raise(signal);
          std::_Exit(pendingEndSignal() == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
  }
}

// Names are matched whole, so "dumber" is not taken for "dumb". An empty or unset type counts as
// able to move the cursor.
TEST(TerminalTypeTest, OnlyTypesWithoutCursorMovementGetPlainText) {
  struct Case {
    const char* term;
    bool addressable;
  };
  const Case cases[] = {
      {"dumb", false},   {"unknown", false}, {"lpr", false},   {"xterm-256color", true}, {"tmux-256color", true},
      {"linux", true},   {"vt100", true},    {"dumber", true}, {"", true},               {nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalCanAddressCursor(c.term), c.addressable) << (c.term == nullptr ? "unset" : c.term);
  }
}

// The inner scope destroys the Terminal before the pipe is polled, so bytes sent by its destructor
// would be caught too. The write end stays open until after the poll, because closing it would
// report a hang-up and make the result nonzero.
TEST(TerminalRedirectedTest, OutputThatIsNoTerminalGetsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Terminal terminal(fds[0], fds[1]);
    EXPECT_FALSE(terminal.inputIsTerminal());
    EXPECT_FALSE(terminal.outputIsTerminal());
    terminal.takeOver();
    terminal.noteOutputPoint(3, 4);
    terminal.giveBack();
  }
  pollfd ready{fds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kavelo::testing
