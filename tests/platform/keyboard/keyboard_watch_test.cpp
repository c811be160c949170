// SPDX-License-Identifier: MIT
// The keyboard watcher on a pseudo-terminal: the bytes typed, the requests
// they make and the keys it keeps.

#include "platform/keyboard/keyboard_watch.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

#include "support/pseudo_terminal.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

// Records each request as a letter: B(reak), P(ause), E(cho).
class RecordedRequests final : public KeyRequests {
 public:
  void requestBreak() override { note('B'); }
  void requestPause() override { note('P'); }
  void requestEcho() override { note('E'); }
  // The watcher asks this to tell a key typed during a pause from a plain one. The answer is the
  // flag the test sets: a recorded P doesn't change it, so a test plays the part of the check that
  // takes the request.
  bool pausedForWatcher() const override { return paused; }

  std::string letters() const {
    std::lock_guard<std::mutex> hold(lock_);
    return letters_;
  }

  // Atomic because the test writes it while the watcher's thread may be reading it.
  std::atomic<bool> paused{false};

 private:
  // Called from the watcher's thread and, for keys already waiting, from within startWatch, while
  // the test polls letters(). Both sides hold the lock, and letters() hands out a copy, so no
  // caller reads the string as it grows.
  void note(char letter) {
    std::lock_guard<std::mutex> hold(lock_);
    letters_ += letter;
  }
  mutable std::mutex lock_;
  std::string letters_;
};

class KeyboardWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal.ready());
    // As the run leaves the terminal: every byte at once, no signals.
    termios raw = terminal.settings();
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal.device(), TCSANOW, &raw);
  }

  // Types the keys, then a Ctrl+C after them: once its break shows, every
  // key before it has been taken.
  void typeAndSettle(const std::string& keys) {
    // The letters add up over a whole test, so the wait is for one break more than before, not for
    // a first one. A test can then settle several times in a row.
    const std::size_t breaksBefore = countBreaks();
    terminal.type(keys + "\x03");
    ASSERT_TRUE(waitUntil([&] { return countBreaks() > breaksBefore; }, std::chrono::seconds(10)));
  }
  // Asks the terminal how many bytes are unread without taking them. A failed call gives -1, which
  // no awaited count equals.
  int bytesWaiting() const {
    int waiting = 0;
    return ::ioctl(terminal.device(), FIONREAD, &waiting) == 0 ? waiting : -1;
  }
  std::size_t countBreaks() const {
    const std::string letters = requests.letters();
    return static_cast<std::size_t>(std::count(letters.begin(), letters.end(), 'B'));
  }

  PseudoTerminal terminal;
  RecordedRequests requests;
  // Declared last on purpose: members are destroyed in reverse order, so the watch goes while the
  // terminal it reads and the requests it reports to still exist.
  KeyboardWatch watch{terminal.device()};
};

struct KeyCase {
  const char* name;
  // Holds for the whole case, since nothing clears it once the keys are typed.
  bool paused;
  std::string typed;
  std::string requests;   // before the closing Ctrl+C's break
  std::string typeAhead;  // the keys kept
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class KeyboardWatchKeysTest : public KeyboardWatchTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardWatchKeysTest, RecordsRequestsAndKeepsOnlyOtherKeys) {
  const KeyCase& c = GetParam();
  // Set before the start, so that no key is judged under the flag's default.
  requests.paused = c.paused;
  watch.startWatch(requests);
  typeAndSettle(c.typed);
  EXPECT_EQ(requests.letters(), c.requests + "B");
  EXPECT_EQ(watch.typeAhead(), c.typeAhead);
}

// Outside a pause, Ctrl+C, Ctrl+S and Ctrl+P become requests and other bytes are kept. In a pause
// the first key that ends it gives one P and is dropped, and later ones add nothing while the flag
// stays up: "xyz" gives "P", then the closing "B". When adding a case, mind that a hex escape
// takes in every hex digit after it, so a letter from a to f can't directly follow "\x13".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardWatchKeysTest,
    ::testing::Values(KeyCase{"PlainKeysAreKeptInOrder", false, "ab 1\r", "", "ab 1\r"},
                      KeyCase{"ArrowKeyIsKeptByteByByte", false, "\x1b[A", "", "\x1b[A"},
                      KeyCase{"CtrlCBreaks", false, "\x03", "B", ""},
                      KeyCase{"CtrlSPauses", false, "\x13", "P", ""},
                      KeyCase{"CtrlPTogglesTheEcho", false, "\x10", "E", ""},
                      KeyCase{"CtrlPTwiceTogglesTwice", false, "\x10\x10", "EE", ""},
                      // The pause begins only when the check takes it.
                      KeyCase{"KeysAroundAPauseNotYetTakenAreKept", false, "a\x13z", "P", "az"},
                      KeyCase{"OtherCtrlKeysAreKept", false, "\x1a\x1c\x11", "", "\x1a\x1c\x11"},
                      KeyCase{"WhilePausedAKeyEndsThePause", true, "x", "P", ""},
                      KeyCase{"WhilePausedAnArrowKeyEndsItOnce", true, "\x1b[A", "P", ""},
                      KeyCase{"WhilePausedKeysBeforeTheCheckHasTakenTheEndAskOnce", true, "xyz", "P", ""},
                      KeyCase{"WhilePausedCtrlSDoesNothing", true, "\x13\x13", "", ""},
                      KeyCase{"WhilePausedCtrlPTogglesAndEndsThePause", true, "\x10", "EP", ""},
                      KeyCase{"WhilePausedCtrlCBreaks", true, "\x03", "B", ""}),
    [](const ::testing::TestParamInfo<KeyCase>& tested) { return std::string(tested.param.name); });

TEST_F(KeyboardWatchTest, PauseEndedAndTakenLetsTheNextPauseBegin) {
  requests.paused = true;
  watch.startWatch(requests);
  typeAndSettle("x");
  // The Ctrl+S below is handled with the flag down, which lets the watcher ask again later.
  // Without that, the y would count as one more key of the first pause and give no third P.
  requests.paused = false;  // the check took the end
  typeAndSettle("\x13");
  requests.paused = true;  // and the new pause
  typeAndSettle("y");
  EXPECT_EQ(requests.letters(), "PBPBPB");
  EXPECT_EQ(watch.typeAhead(), "");
}

TEST_F(KeyboardWatchTest, TypeAheadHoldsAFewKeysAndLosesLaterOnes) {
  watch.startWatch(requests);
  const std::string keys(KeyboardWatch::typeAheadCapacity + 8, 'k');
  typeAndSettle(keys + "\x13");
  EXPECT_EQ(watch.typeAhead(), std::string(KeyboardWatch::typeAheadCapacity, 'k'));
  EXPECT_TRUE(watch.keysLost());
  EXPECT_EQ(requests.letters(), "PB");
  watch.discardTypeAhead();
  EXPECT_FALSE(watch.keysLost());
}

TEST_F(KeyboardWatchTest, DiscardForgetsTheKeysHeld) {
  watch.startWatch(requests);
  // Settling first matters: a key still on its way would be stored after the discard and spoil the
  // check.
  typeAndSettle("abc");
  watch.discardTypeAhead();
  EXPECT_EQ(watch.typeAhead(), "");
  typeAndSettle("d");
  EXPECT_EQ(watch.typeAhead(), "d");
}

// At the first start, and at a start after a stop (the thread waiting, as
// it does while a command has the keyboard).
TEST_F(KeyboardWatchTest, KeysWaitingBeforeTheWatchAreTakenWhenItStarts) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a start after a stop" : "the first start");
    KeyboardWatch fresh{terminal.device()};
    RecordedRequests taken;
    if (restart) {
      fresh.startWatch(taken);
      fresh.stopWatch();
    }
    terminal.type("\x10q");
    ASSERT_TRUE(waitUntil([&] { return bytesWaiting() == 2; }, std::chrono::seconds(10)));
    fresh.startWatch(taken);
    // Taken by the start itself, not later by the thread.
    EXPECT_EQ(taken.letters(), "E");
    EXPECT_EQ(fresh.typeAhead(), "q");
    fresh.stopWatch();
  }
}

// A stop while a command has the keyboard, and the stop for good at the
// run's end, whose thread ends without being waited for.
enum class Stop { ForNow, ForGood };

void stop(KeyboardWatch& watch, Stop how) {
  if (how == Stop::ForNow) {
    watch.stopWatch();
  } else {
    watch.letGo();
  }
}

class KeyboardWatchStopTest : public KeyboardWatchTest, public ::testing::WithParamInterface<Stop> {};

TEST_P(KeyboardWatchStopTest, StoppedWatchLeavesKeysToOthers) {
  watch.startWatch(requests);
  EXPECT_TRUE(watch.watching());
  stop(watch, GetParam());
  EXPECT_FALSE(watch.watching());
  terminal.type("\x03q");
  ASSERT_TRUE(waitUntil([&] { return terminal.inputWaiting(); }, std::chrono::seconds(10)));
  EXPECT_EQ(requests.letters(), "");
  EXPECT_EQ(watch.typeAhead(), "");
}

TEST_P(KeyboardWatchStopTest, WatchesAgainAfterARestart) {
  watch.startWatch(requests);
  stop(watch, GetParam());
  watch.startWatch(requests);
  typeAndSettle("r");
  EXPECT_EQ(watch.typeAhead(), "r");
  EXPECT_EQ(requests.letters(), "B");
}

INSTANTIATE_TEST_SUITE_P(Stops, KeyboardWatchStopTest, ::testing::Values(Stop::ForNow, Stop::ForGood),
                         [](const ::testing::TestParamInfo<Stop>& tested) {
                           return tested.param == Stop::ForNow ? std::string("ForNow") : std::string("ForGood");
                         });

TEST(KeyboardWatchWithoutTerminalTest, InputNotATerminalIsNotWatched) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    // The inner scope ends the watch before the pipe it was given is closed.
    KeyboardWatch watch(pipeEnds[0]);
    RecordedRequests requests;
    watch.startWatch(requests);
    EXPECT_FALSE(watch.watching());
    ASSERT_EQ(::write(pipeEnds[1], "\x03", 1), 1);
    // Stopping a watch that never began must do no harm.
    watch.stopWatch();
    EXPECT_EQ(requests.letters(), "");
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace kavelo::testing
