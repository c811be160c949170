// SPDX-License-Identifier: MIT
// The break check acting on requests recorded directly, as the keyboard
// watcher and the signal handlers record them; and the keyboard handed to
// each command and back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/list_file.h"
#include "console/console.h"
#include "platform/video/video_memory.h"
#include "support/fakes.h"
#include "system/break_check.h"
#include "system/string_space.h"

namespace kavelo::testing {
namespace {

enum class Request { Echo, Pause, Redraw, Break };
enum class Outcome { Returns, Breaks };

void record(BreakCheck& check, Request request) {
  if (request == Request::Echo) check.requestEcho();
  if (request == Request::Pause) check.requestPause();
  if (request == Request::Redraw) check.requestRedraw();
  if (request == Request::Break) check.requestBreak();
}

class BreakCheckTest : public ::testing::Test {
 protected:
  // The check that ends in a break, with what the break leaves behind.
  void expectBreak() {
    try {
      check.checkBreak();
      ADD_FAILURE() << "the check returned";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.messageNumber(), 0x800D);
    }
    // At the current position: no new line first.
    EXPECT_EQ(dos.output, "*Break*");
    EXPECT_EQ(dos.typeAheadDiscards, 1);
    EXPECT_EQ(keyboard.typeAheadDiscards, 1);
    EXPECT_FALSE(keyboard.watching());
    EXPECT_FALSE(check.pausedForWatcher());
  }

  VideoMemory video;
  RecordingDosConsole dos;
  FakeKeyboard keyboard;
  Console console{video, dos};
  BreakCheck check{console, dos, keyboard};
};

struct RequestCase {
  const char* name;
  // The requests recorded before each check, one list per check.
  std::vector<std::vector<Request>> checks;
  Outcome last;
  bool printerEcho;
  // Times the screen was let catch up with the terminal.
  int screenCatchUps = 0;
  friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class BreakCheckRequestTest : public BreakCheckTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(BreakCheckRequestTest, ActsOnTheRequestsWaitingInTheirOrder) {
  const RequestCase& c = GetParam();
  for (std::size_t i = 0; i < c.checks.size(); ++i) {
    for (Request request : c.checks[i]) record(check, request);
    if (i + 1 == c.checks.size() && c.last == Outcome::Breaks) {
      expectBreak();
      break;
    }
    check.checkBreak();
    EXPECT_EQ(dos.output, "") << "check " << i;
  }
  EXPECT_EQ(console.printerEcho(), c.printerEcho);
  EXPECT_EQ(dos.idles, c.screenCatchUps);
  if (c.last == Outcome::Returns) {
    EXPECT_EQ(dos.typeAheadDiscards + keyboard.typeAheadDiscards, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakCheckRequestTest,
    ::testing::Values(RequestCase{"NothingWaiting", {{}, {}}, Outcome::Returns, false},
                      RequestCase{"EchoTurnsThePrinterEchoOn", {{Request::Echo}}, Outcome::Returns, true},
                      RequestCase{"EchoAgainTurnsItOff", {{Request::Echo}, {}, {Request::Echo}}, Outcome::Returns,
                                  false},
                      // A request is a flag, not a count.
                      RequestCase{"EchoRecordedTwiceBeforeOneCheckTogglesOnce",
                                  {{Request::Echo, Request::Echo}},
                                  Outcome::Returns,
                                  true},
                      RequestCase{"BreakEndsTheRun", {{Request::Break}}, Outcome::Breaks, false},
                      RequestCase{"BreakAfterQuietChecks", {{}, {Request::Echo}, {}, {Request::Break}}, Outcome::Breaks,
                                  true},
                      // Echo is taken before the break, in the same check.
                      RequestCase{"EchoWaitingWithABreakIsTakenFirst",
                                  {{Request::Break, Request::Echo}},
                                  Outcome::Breaks,
                                  true},
                      // The pause is taken, then the break ends it at once.
                      RequestCase{"BreakWaitingWithAPauseEndsWithoutWaiting",
                                  {{Request::Break, Request::Pause}},
                                  Outcome::Breaks,
                                  false},
                      // Going on after a stop, or a new window size, in the
                      // middle of a long step: drawn at the next check.
                      RequestCase{"RedrawLetsTheScreenCatchUpAndGoesOn",
                                  {{Request::Redraw}, {}},
                                  Outcome::Returns,
                                  false,
                                  1},
                      RequestCase{"RedrawWaitingWithABreakIsDrawnFirst",
                                  {{Request::Break, Request::Redraw}},
                                  Outcome::Breaks,
                                  false,
                                  1},
                      RequestCase{"AllThreeTogether",
                                  {{Request::Break, Request::Pause, Request::Echo}},
                                  Outcome::Breaks,
                                  true}),
    [](const ::testing::TestParamInfo<RequestCase>& tested) { return std::string(tested.param.name); });

struct PauseCase {
  const char* name;
  std::vector<Request> before;  // recorded before the check
  Request ending;               // recorded once the run is paused
  Outcome outcome;
  bool printerEcho;
  friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }
};

class BreakCheckPauseTest : public BreakCheckTest, public ::testing::WithParamInterface<PauseCase> {};

// The run waits inside the check until the request that ends the pause; the
// other thread records it only once the check has taken the pause.
TEST_P(BreakCheckPauseTest, StaysInTheCheckUntilThePauseEnds) {
  const PauseCase& c = GetParam();
  std::atomic<bool> ended{false};
  for (Request request : c.before) record(check, request);
  std::thread keys([&] {
    while (!check.pausedForWatcher()) std::this_thread::yield();
    ended = true;
    record(check, c.ending);
  });
  if (c.outcome == Outcome::Breaks) {
    expectBreak();
  } else {
    check.checkBreak();
    EXPECT_EQ(dos.output, "");
  }
  keys.join();
  EXPECT_TRUE(ended) << "the check returned while paused";
  EXPECT_FALSE(check.pausedForWatcher());
  EXPECT_EQ(console.printerEcho(), c.printerEcho);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakCheckPauseTest,
    ::testing::Values(PauseCase{"NextPauseRequestResumes", {Request::Pause}, Request::Pause, Outcome::Returns, false},
                      PauseCase{"BreakWhilePausedEndsTheRun", {Request::Pause}, Request::Break, Outcome::Breaks, false},
                      PauseCase{"EchoWithThePauseIsTakenBeforeIt",
                                {Request::Pause, Request::Echo},
                                Request::Pause,
                                Outcome::Returns,
                                true}),
    [](const ::testing::TestParamInfo<PauseCase>& tested) { return std::string(tested.param.name); });

// A terminal resized or continued meanwhile gets its screen drawn again
// while the run waits, not only after the pause.
TEST_F(BreakCheckTest, PausedRunLetsTheScreenCatchUp) {
  check.requestPause();
  std::thread keys([&] {
    while (!check.pausedForWatcher()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check.requestPause();
  });
  check.checkBreak();
  keys.join();
  EXPECT_GT(dos.idles, 0);
}

TEST_F(BreakCheckTest, KeyBreakLeavesNoSignalBehind) {
  check.requestBreak();
  expectBreak();
  EXPECT_EQ(check.breakSignal(), 0);
}

TEST_F(BreakCheckTest, SignalBreakKeepsTheSignal) {
  check.requestBreak(15);
  expectBreak();
  EXPECT_EQ(check.breakSignal(), 15);
}

TEST_F(BreakCheckTest, FirstCheckStartsWatchingTheKeyboardForItself) {
  EXPECT_FALSE(keyboard.watching());
  check.checkBreak();
  EXPECT_EQ(keyboard.requests, &check);
  check.checkBreak();
  EXPECT_EQ(keyboard.starts, 1);
}

enum class Handover { Check, Release, Reclaim, GiveBack };

struct HandoverCase {
  const char* name;
  std::vector<Handover> steps;
  bool watching;
  int starts;
  friend void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }
};

class BreakCheckKeyboardTest : public BreakCheckTest, public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(BreakCheckKeyboardTest, WatchesOnlyWhileTheRunOwnsTheKeyboard) {
  const HandoverCase& c = GetParam();
  for (Handover step : c.steps) {
    if (step == Handover::Check) check.checkBreak();
    if (step == Handover::Release) check.releaseKeyboard();
    if (step == Handover::Reclaim) check.reclaimKeyboard();
    if (step == Handover::GiveBack) check.giveBackKeyboard();
  }
  EXPECT_EQ(keyboard.watching(), c.watching);
  EXPECT_EQ(keyboard.starts, c.starts);
}

using enum Handover;
INSTANTIATE_TEST_SUITE_P(
    Cases, BreakCheckKeyboardTest,
    ::testing::Values(HandoverCase{"ReleasedForACommand", {Check, Release}, false, 1},
                      HandoverCase{"ReclaimedAfterIt", {Check, Release, Reclaim}, true, 2},
                      HandoverCase{"AroundTwoCommands", {Check, Release, Reclaim, Check, Release, Reclaim}, true, 3},
                      // Not watching before: not watching after.
                      HandoverCase{"NotStartedByACommandBeforeTheFirstCheck", {Release, Reclaim}, false, 0},
                      HandoverCase{"FirstCheckAfterThatStarts", {Release, Reclaim, Check}, true, 1},
                      HandoverCase{"GivenBackForGood", {Check, GiveBack, Reclaim, Check}, false, 1}),
    [](const ::testing::TestParamInfo<HandoverCase>& tested) { return std::string(tested.param.name); });

TEST_F(BreakCheckTest, GivingBackForgetsTheKeysTheWatcherHeld) {
  check.checkBreak();
  check.giveBackKeyboard();
  EXPECT_EQ(keyboard.typeAheadDiscards, 1);
}

TEST(BreakCheckLifetimeTest, WatcherDoesNotOutliveTheCheck) {
  VideoMemory video;
  RecordingDosConsole dos;
  FakeKeyboard keyboard;
  Console console{video, dos};
  {
    BreakCheck check{console, dos, keyboard};
    check.checkBreak();
  }
  EXPECT_FALSE(keyboard.watching());
}

// The frame around a whole run on fakes: what the keyboard watcher does
// during each command and at the key prompt.
class WatchAtCommands final : public ProgramLoader {
 public:
  explicit WatchAtCommands(const Keyboard& keyboard) : keyboard_(keyboard) {}
  std::vector<bool> watchingDuringCommand;
  ExecResult loadAndExecute(std::string_view, std::string_view, const Environment&, PrinterEcho&) override {
    watchingDuringCommand.push_back(keyboard_.watching());
    return {};
  }

 private:
  const Keyboard& keyboard_;
};

class WatchAtPrompt final : public RecordingDosConsole {
 public:
  explicit WatchAtPrompt(const Keyboard& keyboard) : keyboard_(keyboard) {}
  bool watchingAtPrompt = true;
  std::uint8_t awaitFreshKey() override {
    watchingAtPrompt = keyboard_.watching();
    return RecordingDosConsole::awaitFreshKey();
  }

 private:
  const Keyboard& keyboard_;
};

class FrameKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { StringSpace::instance().reset(); }
  void TearDown() override { StringSpace::instance().reset(); }

  int runOnce() {
    Frame frame(platform);
    return frame.startUp();
  }

  FakePlatform fakes;
  FakeKeyboard keyboard;
  WatchAtCommands loader{keyboard};
  WatchAtPrompt dos{keyboard};
  Platform platform{fakes.files, fakes.time, fakes.video, dos, loader, {}, keyboard};
};

TEST_F(FrameKeyboardTest, EachCommandOwnsTheKeyboardAndTheRunTakesItBackAfter) {
  fakes.files.files[std::string(ListFile::listPath)] = "a.jpg\r\nb.jpg\r\n";
  fakes.time.hundredths = {0, 0, 150};
  runOnce();
  EXPECT_EQ(loader.watchingDuringCommand, (std::vector<bool>{false, false}));
  EXPECT_EQ(keyboard.starts, 3);
}

TEST_F(FrameKeyboardTest, KeyPromptReadsTheKeyboardItselfAfterTheWatcherForgotItsKeys) {
  // Standard input and output are the console: a failure shows the prompt.
  dos.stdinInformation = 0x80D3;
  dos.stdoutInformation = 0x80D3;
  runOnce();  // no list: "File not found"
  EXPECT_EQ(dos.keyWaits, 1);
  EXPECT_FALSE(dos.watchingAtPrompt);
  EXPECT_EQ(keyboard.typeAheadDiscards, 1);
}

}  // namespace
}  // namespace kavelo::testing
