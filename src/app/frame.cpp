// SPDX-License-Identifier: MIT
#include "app/frame.h"

#include <signal.h>
#include <time.h>

#include "platform/devices/dos_console.h"
#include "platform/files/dos_files.h"
#include "system/error_report.h"
#include "system/message_catalogue.h"

namespace kavelo {

namespace {

constexpr std::uint8_t ctrlC = 0x03;
constexpr std::uint8_t ctrlBackslash = 0x1C;

bool isConsole(std::uint16_t deviceInformation) {
  return (deviceInformation & deviceIsCharacter) != 0 &&
         (deviceInformation & (deviceConsoleInput | deviceConsoleOutput)) != 0;
}

}  // namespace

Frame::Frame(Platform& platform)
    : platform_(platform),
      console_(platform.video, platform.dos),
      clock_(platform.timeOfDay),
      listFile_(platform.files),
      breakCheck_(console_, platform.dos, platform.keyboard),
      commands_(platform.loader, platform.environment, *this, console_),
      run_{RunVariables{}, console_, clock_, random_, listFile_, breakCheck_, commands_, CallSite{}} {}

void Frame::setUpFloatingPoint() {
  // NO87= keeps a coprocessor out of use; the host's arithmetic is the same
  // either way, but the value is still shown, as it always was.
  const std::string* no87 = findEnvironmentValue(platform_.environment, "NO87=");
  if (no87 == nullptr) return;
  std::string_view value = std::string_view(*no87).substr(5);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (value.empty()) return;
  std::string line(value);
  line += "\r\n";
  platform_.dos.writeOutput(line);
}

int Frame::startUp() {
  try {
    setUpFloatingPoint();
    console_.openConsole();
    console_.setStdoutRedirected(!isConsole(platform_.dos.deviceInformation(1)));
    runState_.stdinRedirected = !isConsole(platform_.dos.deviceInformation(0));
    runProgram(run_);
  } catch (const RunEnd& end) {
    return withReportKept(finishRun(takeEnd(end)));
  }
  // endProgram: the run ended normally, with no error to report.
  return withReportKept(finishRun(commands_.anyCommandFailed() ? exitCommandFailed : exitNormal));
}

// A run that otherwise ended well must not claim success when its report
// never arrived; an error or a break keeps its own status.
int Frame::withReportKept(int exitStatus) const {
  const bool endedWell = exitStatus == exitNormal || exitStatus == exitCommandFailed;
  return endedWell && platform_.dos.outputLost() ? exitReportLost : exitStatus;
}

int Frame::takeEnd(const RunEnd& end) {
  runState_.currentError = end.messageNumber();
  if (end.messageNumber() == breakMessage) {
    int signal = breakCheck_.breakSignal();
    return signal != 0 ? exitBySignal + signal : exitBreakFromKeyboard;
  }
  writeErrorReport();
  return end.messageNumber() & 0xFF;
}

void Frame::writeErrorReport() {
  ProgramLocation location = programLocation(run_.site.step, run_.site.call);
  platform_.dos.writeOutput(errorReportText(runState_.currentError, location));
}

void Frame::releaseSystem() {
  // The command owns the keyboard: a Ctrl+C typed now is the command's.
  breakCheck_.releaseKeyboard();
  console_.releaseScreen();
}

void Frame::reclaimSystem() {
  setUpFloatingPoint();
  breakCheck_.reclaimKeyboard();
  console_.reclaimScreen();
}

void Frame::keyPrompt() {
  // The prompt reads the keyboard itself, and no key typed during the run
  // may answer it: the watcher stops and forgets what it held.
  breakCheck_.giveBackKeyboard();
  platform_.dos.writeOutput("\r\n");
  platform_.dos.writeOutput(messageText(message::hitAnyKey));
  // A short pause, so a key already on its way does not end the wait. An
  // end signal that cuts it short ends the wait as well; any other signal
  // (a new window size) does not.
  timespec pause{0, 200'000'000};
  while (nanosleep(&pause, &pause) != 0 && breakCheck_.breakSignal() == 0) {
  }
  // Ctrl+C answers as any key does, and then ends the job as the
  // terminal's own would.
  const std::uint8_t key = breakCheck_.breakSignal() == 0 ? platform_.dos.awaitFreshKey() : 0;
  if (key == ctrlC) promptKeySignal_ = SIGINT;
  if (key == ctrlBackslash) promptKeySignal_ = SIGQUIT;
  platform_.dos.writeOutput("\r\n");
}

int Frame::interruptSignal() const {
  if (promptKeySignal_ != 0) return promptKeySignal_;
  if (commands_.breakKeySignal() != 0) return commands_.breakKeySignal();
  // A break waiting from a signal is the signal's own (lateEndSignal).
  return breakCheck_.breakWaiting() && breakCheck_.breakSignal() == 0 ? SIGINT : 0;
}

int Frame::lateEndSignal() const { return breakCheck_.breakWaiting() ? breakCheck_.breakSignal() : 0; }

int Frame::finishRun(int exitStatus) {
  // A failure while the run ends is reported like any other and the end
  // begins again, with the failure's own exit status.
  for (;;) {
    try {
      return endSequence(exitStatus);
    } catch (const RunEnd& failure) {
      exitStatus = takeEnd(failure);
    }
  }
}

int Frame::endSequence(int exitStatus) {
  if (beginEndStep(EndStep::CloseFiles)) listFile_.closeOnExit();
  const bool promptWanted =
      runState_.currentError != 0 && !runState_.stdinRedirected && !console_.stdoutRedirected();
  // A break that a signal asked for has nobody to wait for; a signal that
  // comes while the prompt waits ends the wait, and the run ends as if the
  // signal had broken it.
  if (promptWanted && breakCheck_.breakSignal() == 0 && beginEndStep(EndStep::KeyPrompt)) keyPrompt();
  if (promptWanted && breakCheck_.breakSignal() != 0) exitStatus = exitBySignal + breakCheck_.breakSignal();
  if (console_.firstUseDone() && beginEndStep(EndStep::CloseConsole)) console_.closeConsole();
  return exitStatus;
}

// Each part of the end is begun once at most: a part that failed is not
// tried again, so an end begun again always completes.
bool Frame::beginEndStep(EndStep step) {
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(step));
  if ((endStepsBegun_ & bit) != 0) return false;
  endStepsBegun_ = static_cast<std::uint8_t>(endStepsBegun_ | bit);
  return true;
}

}  // namespace kavelo
