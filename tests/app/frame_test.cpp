// SPDX-License-Identifier: MIT
// The frame of a run on fakes: every way out, its report, its key prompt
// and its exit status, and what the frame writes at start and after each
// command.

#include "app/frame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fakes.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

using testing::FakePlatform;
using testing::RecordingDosConsole;

// Drives a whole run through fake files, clock, screen, console and command loader, and compares
// its exit status and its output byte for byte. A FakeRun holds the fakes and the frame built on
// them. A test arranges the fakes or asks for a break first, then calls run(), and last reads what
// the fakes recorded. Most tests are tables with a fresh FakeRun for each row, because the clock
// script, the console's output and the frame belong to one run. The string space is shared by the
// whole process, so FakeRun resets it at both ends of its life.
const std::string listPath(ListFile::listPath);
const std::string banner =
    "\r\n\r\n"
    "          KAVELO: Windows-achtergrond-verwissel-programma\r\n"
    "          Versie twee-en-een-half\r\n"
    "\r\n";
// Stands between an error's text and its address in a report, so its blanks at both ends are part
// of what is compared.
const std::string locationText = " in line No line number in module KAVELO   at address ";
const std::string missingListReport = "\r\nFile not found" + locationText + "0B2A:03C5\r\n";
const std::string keyPromptText = "\r\nHit any key to return to system\r\n";
const std::string runEnd = " seconden geduurd.....\r\n";

// Standard input and output as the frame finds them at start.
constexpr std::uint16_t consoleDevice = 0x80D3;
// Bit 7 of DOS's device information word tells a device from a file: it is set in 0x80D3 and clear
// in 0x0002.
constexpr std::uint16_t diskFile = 0x0002;

// A console whose key wait can do what a test needs while the run waits.
class WaitingConsole : public RecordingDosConsole {
 public:
  // Runs inside the key wait, after the wait has been recorded. A hook that raises an error
  // therefore still leaves keyWaits at 1.
  std::function<void()> duringKeyWait;
  std::function<void(std::string_view)> duringOutput;  // told each write, once it is recorded
  // Recording comes before the hook, so a signal sent by the hook arrives when its text is already
  // in the output.
  void writeOutput(std::string_view bytes) override {
    RecordingDosConsole::writeOutput(bytes);
    if (duringOutput) duringOutput(bytes);
  }
  // The key is fetched before the hook runs, so a signal from the hook comes during the wait and
  // the key is still returned. If the hook raises an error, the caller gets no key.
  std::uint8_t awaitFreshKey() override {
    const std::uint8_t key = RecordingDosConsole::awaitFreshKey();
    if (duringKeyWait) duringKeyWait();
    return key;
  }
};

// A clock whose first reading fails with a given error, as an operation of
// the run would.
class FailingTime : public TimeOfDay {
 public:
  int error = 0;
  // No value is returned because raiseError leaves by the error and does not come back.
  DosTime systemTime() override { raiseError(error); }
};

// One run on fakes, from a list of two names and a scripted clock.
struct FakeRun {
  // A clock passed in replaces the scripted one and must outlive the run. The members are declared
  // in the order fakes, console, platform, frame, so the platform is built from parts that already
  // exist.
  explicit FakeRun(TimeOfDay* time = nullptr) : platform{fakes.files, time != nullptr ? *time : fakes.time,
                                                         fakes.video, console, fakes.loader, {}} {
    StringSpace::instance().reset();
    fakes.files.files[listPath] = "a.jpg\r\nb.jpg\r\n";
    // Start at 10.50 s; the one shuffle pass ends with a reading of 12.01 s.
    fakes.time.hundredths = {1050, 1050, 1201};
    // Redirected both ways unless a test says otherwise: a failure then asks for no key, and the
    // run's own lines land in console.output, where they can be compared.
    onConsole(false, false);
  }
  ~FakeRun() {
    // The frame goes before the string space is reset, so that nothing it holds is given back to a
    // space that has already been started afresh.
    frame.reset();
    StringSpace::instance().reset();
  }
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  // Whatever the test changes in the platform, such as its environment, should be set before this
  // call. A second call would replace the frame and drop any break asked of the first.
  Frame& makeFrame() {
    frame = std::make_unique<Frame>(platform);
    return *frame;
  }
  int run() {
    // Keeps a frame that breakCheck() has already made. With a new one, a break requested before
    // the run would be lost.
    if (!frame) makeFrame();
    return frame->startUp();
  }
  void onConsole(bool input, bool output) {
    console.stdinInformation = input ? consoleDevice : diskFile;
    console.stdoutInformation = output ? consoleDevice : diskFile;
  }
  void removeList() { fakes.files.files.clear(); }
  // Makes the frame when there is none yet, so a test can ask for a break before startUp() and
  // have the run find it at its first check.
  BreakCheck& breakCheck() { return frame ? frame->breakCheck() : makeFrame().breakCheck(); }

  FakePlatform fakes;
  WaitingConsole console;
  Platform platform;
  std::unique_ptr<Frame> frame;
};

// An end by signal gives 128 plus the signal's number: SIGINT 128 + 2 = 130, SIGTERM 128 + 15 =
// 143, SIGHUP 128 + 1 = 129. A break from the keyboard, requested as 0, counts as SIGINT. An error
// gives its own number, here 53, while a failed command gives 1 and still lets the run reach its
// time report.
TEST(FrameTest, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> arrange;
    int status;
    std::string outputEnd;
  };
  const std::vector<Case> cases = {
      {"normal end", [](FakeRun&) {}, 0, runEnd},
      {"a command failed", [](FakeRun& r) { r.fakes.loader.result.exitCode = 1; }, 1, runEnd},
      {"the list is missing", [](FakeRun& r) { r.removeList(); }, 53, missingListReport},
      {"a break from the keyboard", [](FakeRun& r) { r.breakCheck().requestBreak(0); }, 130, "*Break*"},
      {"SIGINT", [](FakeRun& r) { r.breakCheck().requestBreak(SIGINT); }, 130, "*Break*"},
      {"SIGTERM", [](FakeRun& r) { r.breakCheck().requestBreak(SIGTERM); }, 143, "*Break*"},
      {"SIGHUP", [](FakeRun& r) { r.breakCheck().requestBreak(SIGHUP); }, 129, "*Break*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    c.arrange(r);
    EXPECT_EQ(r.run(), c.status);
    // Only the end is compared, since the banner and the run's other lines come before it.
    EXPECT_TRUE(r.console.output.ends_with(c.outputEnd)) << r.console.output;
    EXPECT_EQ(r.console.keyWaits, 0);
  }
}

// With the console's output lost, both 0 and the 1 of a failed command become exitReportLost. An
// error's number and a signal's status say more, so 53 and 143 stand.
TEST(FrameTest, LostReportTurnsSuccessIntoItsOwnStatusOnly) {
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> arrange;
    int status;
  };
  const std::vector<Case> cases = {
      {"normal end", [](FakeRun&) {}, exitReportLost},
      {"a command failed", [](FakeRun& r) { r.fakes.loader.result.exitCode = 1; }, exitReportLost},
      {"the list is missing", [](FakeRun& r) { r.removeList(); }, 53},
      {"SIGTERM", [](FakeRun& r) { r.breakCheck().requestBreak(SIGTERM); }, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.console.lost = true;
    c.arrange(r);
    EXPECT_EQ(r.run(), c.status);
    // The run went on to its end all the same.
    EXPECT_EQ(r.fakes.loader.calls.size(), c.status == exitReportLost ? 2u : 0u);
  }
}

TEST(FrameTest, ErrorWithoutTextIsUnprintableWithTheUsualLocation) {
  struct Case {
    int raised;
    int status;
  };
  // The clock is first read by step 2.
  const std::string report = "\r\nUnprintable error" + locationText + "0B2A:0185\r\n";
  // Numbers from 1 to 255 fit an exit status and are passed on. 0 would read as success, and 256
  // would too once cut to a byte (256 mod 256 = 0), so both become 255.
  for (const Case& c : std::vector<Case>{{33, 33}, {200, 200}, {255, 255}, {0, 255}, {256, 255}}) {
    SCOPED_TRACE(c.raised);
    FailingTime failing;
    failing.error = c.raised;
    FakeRun r(&failing);
    EXPECT_EQ(r.run(), c.status);
    // The report is the whole output: this clock reading comes before the banner is written,
    // unlike the missing list, which is reported after it.
    EXPECT_EQ(r.console.output, report);
  }
}

TEST(FrameTest, KeyPromptOnlyAfterAFailureWithNeitherInputNorOutputRedirected) {
  struct Case {
    const char* name;
    bool inputIsConsole;
    bool outputIsConsole;
    bool listMissing;
    bool prompt;
  };
  const std::vector<Case> cases = {
      {"both on the console", true, true, true, true},
      {"output redirected", true, false, true, false},
      {"input redirected", false, true, true, false},
      {"both redirected", false, false, true, false},
      {"a normal end on the console", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    if (c.listMissing) r.removeList();
    r.onConsole(c.inputIsConsole, c.outputIsConsole);
    r.run();
    EXPECT_EQ(r.console.keyWaits, c.prompt ? 1 : 0);
    // The normal end is in the table for its key waits alone; its output is not the report
    // compared below.
    if (!c.listMissing) continue;
    // On the console the run's own lines go to the screen; DOS's output is
    // the report and the prompt.
    std::string expected = (c.outputIsConsole ? "" : banner) + missingListReport + (c.prompt ? keyPromptText : "");
    EXPECT_EQ(r.console.output, expected);
  }
}

// A key that asks the whole job to end leaves the run's own status and
// report as they are; the process then ends by the key's signal. An end
// signal sent to the process after the run's last check is no key: it ends
// the process alone, by that signal.
TEST(FrameTest, InterruptKeyEndsTheJobAfterTheRunHasShownItsEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> arrange;
    int status;
    // The key's signal, kept apart from lateEndSignal: a typed Ctrl+C and a SIGINT sent to the
    // process carry the same number but must be told apart by the caller.
    int interrupt;
    std::function<void(FakeRun&)> afterTheRun = [](FakeRun&) {};
    int lateEndSignal = 0;
  };
  // The list missing, the run ends at the prompt, which gets `key`.
  auto promptAnsweredBy = [](std::uint8_t key) {
    // The key is captured by value because the returned function is called after promptAnsweredBy
    // has ended.
    return [key](FakeRun& r) {
      r.removeList();
      r.console.freshKey = key;
    };
  };
  const std::vector<Case> cases = {
      {"any other key at the prompt", promptAnsweredBy('x'), 53, 0},
      {"Ctrl+C at the prompt", promptAnsweredBy(0x03), 53, SIGINT},
      {"Ctrl+\\ at the prompt", promptAnsweredBy(0x1C), 53, SIGQUIT},
      {"a command broken off by Ctrl+\\",
       [](FakeRun& r) {
         // The command ended with 128 + 3 = 131, yet the run's status is 1, as for any failed
         // command here; the key shows up in interruptSignal() instead.
         r.fakes.loader.result.exitCode = 128 + SIGQUIT;
         r.fakes.loader.result.breakKeySignal = SIGQUIT;
       },
       1, SIGQUIT},
      // Typed as the run ends, once it has made its last check: the
      // watcher records it still.
      {"a break asked for after the last check", [](FakeRun&) {}, 0, SIGINT,
       [](FakeRun& r) { r.breakCheck().requestBreak(0); }},
      {"SIGTERM sent after the last check", [](FakeRun&) {}, 0, 0,
       [](FakeRun& r) { r.breakCheck().requestBreak(SIGTERM); }, SIGTERM},
      {"SIGINT sent after the last check", [](FakeRun&) {}, 0, 0,
       [](FakeRun& r) { r.breakCheck().requestBreak(SIGINT); }, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.onConsole(true, true);
    c.arrange(r);
    EXPECT_EQ(r.run(), c.status);
    // Has to follow run(): the same request made earlier would break the run and change its
    // status.
    c.afterTheRun(r);
    EXPECT_EQ(r.frame->interruptSignal(), c.interrupt);
    EXPECT_EQ(r.frame->lateEndSignal(), c.lateEndSignal);
    EXPECT_EQ(r.console.output.find("*Break*"), std::string::npos) << r.console.output;
  }
}

TEST(FrameTest, SignalEndsTheRunWithoutWaitingForAKey) {
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> arrange;
    int keyWaits;
    int status;
    // Separate from keyWaits because a signal can come between the two: the prompt is then on the
    // console although no key is waited for.
    bool promptShown = true;
  };
  // A signal that comes while the given output is written.
  auto signalDuring = [](FakeRun& r, std::string_view text, int signal) {
    // The hook lives in the console of the same run, so holding r by reference is sound, and the
    // text is a literal, so its view stays valid. By the time it fires run() has made the frame,
    // and breakCheck() reaches the one that is running. The text must lie within a single write to
    // be found.
    r.console.duringOutput = [&r, text, signal](std::string_view bytes) {
      if (bytes.find(text) != std::string_view::npos) r.breakCheck().requestBreak(signal);
    };
  };
  // A signal overrides the status the run already had: the missing list's 53 becomes 143 on
  // SIGTERM, and the keyboard break's 130 becomes 129 on SIGHUP. An ordinary key changes nothing.
  const std::vector<Case> cases = {
      {"SIGTERM breaks the run: nobody is asked for a key", [](FakeRun& r) { r.breakCheck().requestBreak(SIGTERM); },
       0, 143, false},
      {"SIGTERM after an error, before the prompt",
       [&](FakeRun& r) {
         r.removeList();
         signalDuring(r, "File not found", SIGTERM);
       },
       0, 143, false},
      {"SIGTERM as the prompt is shown, before its wait",
       [&](FakeRun& r) {
         r.removeList();
         signalDuring(r, "Hit any key", SIGTERM);
       },
       0, 143},
      {"SIGTERM while the prompt waits after an error",
       [](FakeRun& r) {
         r.removeList();
         r.console.duringKeyWait = [&r] { r.breakCheck().requestBreak(SIGTERM); };
       },
       1, 143},
      {"SIGHUP while the prompt waits after a break from the keyboard",
       [](FakeRun& r) {
         r.breakCheck().requestBreak(0);
         r.console.duringKeyWait = [&r] { r.breakCheck().requestBreak(SIGHUP); };
       },
       1, 129},
      {"a break from the keyboard waits for a key", [](FakeRun& r) { r.breakCheck().requestBreak(0); }, 1, 130},
      {"a key at the prompt leaves the error's status", [](FakeRun& r) { r.removeList(); }, 1, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.onConsole(true, true);
    c.arrange(r);
    EXPECT_EQ(r.run(), c.status);
    EXPECT_EQ(r.console.keyWaits, c.keyWaits);
    EXPECT_EQ(r.console.output.find("Hit any key") != std::string::npos, c.promptShown) << r.console.output;
  }
}

TEST(FrameTest, ReportedTimeCountsFromTheRunsStartAndIsGreenBelowTheThreshold) {
  struct Case {
    const char* name;
    std::deque<std::uint32_t> hundredths;  // the run's start, the shuffle's start, the end of its one pass
    std::string shown;
    std::uint8_t color;
  };
  constexpr std::uint8_t red = 4;
  constexpr std::uint8_t green = 2;
  // The time is the last reading less the first: 1101 - 1000 = 101 hundredths, shown as 1.01. The
  // middle reading does not count. Red begins at 180 itself, and 1.80 is shown without its last
  // zero.
  const std::vector<Case> cases = {
      {"time spent before the shuffle counts", {1000, 1090, 1101}, " 1.01", green},
      {"time before the shuffle makes a fast shuffle slow", {1000, 1050, 1201}, " 2.01", red},
      {"a hundredth below the threshold", {0, 0, 179}, " 1.79", green},
      {"on the threshold", {0, 0, 180}, " 1.8", red},
      {"a hundredth above the threshold", {0, 0, 181}, " 1.81", red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    // With output on the console the report goes to the screen, where its colour can be read.
    r.onConsole(false, true);
    r.fakes.time.hundredths = c.hundredths;
    ASSERT_EQ(r.run(), 0);
    // The shown value brings its own leading blank, hence two blanks before the digits.
    const std::string report = "Het proces heeft " + c.shown + "  seconden geduurd.....";
    int row = 0;
    while (row < r.fakes.video.rows() && !r.fakes.video.rowText(row).starts_with("Het proces heeft ")) ++row;
    ASSERT_LT(row, r.fakes.video.rows()) << "no time report on the screen";
    EXPECT_EQ(r.fakes.video.rowText(row).substr(0, report.size()), report);
    // The prefix is 18 characters long with that blank, so column 18 holds the first digit. The
    // mask keeps the foreground colour and drops the background.
    EXPECT_EQ(r.fakes.video.cell(row, static_cast<int>(std::string_view("Het proces heeft  ").size())).attribute & 0x0F,
              c.color);
  }
}

TEST(FrameTest, FailureWhileEndingIsReportedAndTheEndCompletes) {
  FakeRun r;
  r.removeList();
  r.onConsole(true, true);
  // The key wait fails the way a device does; the prompt is not begun again.
  r.console.duringKeyWait = [] { raiseError(DeviceIoError); };
  // The later failure replaces the missing list's 53 as the status.
  EXPECT_EQ(r.run(), DeviceIoError);
  EXPECT_EQ(r.console.keyWaits, 1);
  // The line end that closes the prompt is written after the key, which never came. The one seen
  // here opens the second report.
  EXPECT_EQ(r.console.output, missingListReport + "\r\nHit any key to return to system" + "\r\nDevice I/O error" +
                                  locationText + "0B2A:03C5\r\n");
  EXPECT_EQ(r.frame->runState().currentError, 0x1000 + DeviceIoError);
}

TEST(FrameTest, No87ValueIsWrittenAtStartAndAfterEachCommand) {
  struct Case {
    const char* name;
    Environment environment;
    std::string value;  // empty: nothing written
  };
  // Blank and empty values write nothing at all, not even a line end. Blanks are dropped at the
  // front only, and an empty string ends the environment, so what follows it is not looked at.
  const std::vector<Case> cases = {
      {"a value", {"NO87=8087 weg"}, "8087 weg"},
      {"leading blanks are not written", {"PATH=c:\\", "NO87=   a b "}, "a b "},
      {"the first NO87 string counts", {"NO87=een", "NO87=twee"}, "een"},
      {"empty", {"NO87="}, ""},
      {"blank", {"NO87=    "}, ""},
      {"unset", {"COMSPEC=c:\\COMMAND.COM"}, ""},
      {"the name is case-sensitive", {"no87=x"}, ""},
      {"only at the start of a string", {"XNO87=x"}, ""},
      {"after the end of the environment", {"", "NO87=x"}, ""},
  };
  FakeRun plain;
  ASSERT_EQ(plain.run(), 0);
  // Refers into plain, which therefore has to live as long as the loop below.
  const std::string& without = plain.console.output;
  const std::string beforeTime = "\r\n\r\nHet proces heeft ";
  ASSERT_NE(without.find(beforeTime), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.platform.environment = c.environment;
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.fakes.loader.calls.size(), 2u);
    std::string expected = without;
    if (!c.value.empty()) {
      // The two commands write nothing of their own here.
      const std::string line = c.value + "\r\n";
      // A value appears three times: once per command, just ahead of the time report, and once at
      // the very start, before the banner.
      expected.replace(expected.find(beforeTime), beforeTime.size(), "\r\n\r\n" + line + line + "Het proces heeft ");
      expected = line + expected;
    }
    EXPECT_EQ(r.console.output, expected);
  }
}

TEST(FrameTest, DeviceFailureEndsTheRunWithTheFileClosedAndTheListKept) {
  std::string list;
  // 10 lines of 15 bytes and 90 of 16 make 1590 bytes, enough for the rewrite to need more than
  // one write.
  for (int i = 0; i < 100; ++i) list += "picture-" + std::to_string(i) + ".jpg\r\n";
  struct Case {
    const char* name;
    std::function<void(testing::FakeDosFiles&)> arrange;
    int status;
  };
  const std::vector<Case> cases = {
      {"reading finds the drive not ready",
       [](testing::FakeDosFiles& f) { f.failRead = DosStatus::criticalError(CriticalError::NotReady); },
       DiskNotReady},
      {"the close after reading fails",
       [](testing::FakeDosFiles& f) { f.failClose = DosStatus::criticalError(CriticalError::GeneralFailure); },
       DeviceIoError},
      {"the rewrite finds the disk write-protected",
       [](testing::FakeDosFiles& f) {
         f.shortWriteAt = 1;
         f.failWrite = DosStatus::criticalError(CriticalError::WriteProtected);
       },
       PermissionDenied},
      {"the rewrite finds the disk full", [](testing::FakeDosFiles& f) { f.shortWriteAt = 2; }, DiskFull},
      {"the rewritten list cannot be put in place",
       [](testing::FakeDosFiles& f) { f.failPutInPlace = DosStatus::failed(DosError::AccessDenied); },
       PathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.fakes.files.files[listPath] = list;
    c.arrange(r.fakes.files);
    const int status = r.run();
    // Without this check a run that never met the failure could be judged on a status that came
    // from elsewhere.
    ASSERT_GT(r.fakes.files.failuresGiven, 0) << "the device failure was never given";
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r.fakes.files.openHandles(), 0);
    // The bytes are in their old order too, so nothing of the shuffle has reached the list.
    EXPECT_EQ(r.fakes.files.files[listPath], list);
    // The commands come after the rewrite, so a failure up to that point must leave them
    // unstarted.
    EXPECT_TRUE(r.fakes.loader.calls.empty());
  }
}

}  // namespace
}  // namespace kavelo
