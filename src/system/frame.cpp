/*
 * Carries one run from start to exit status. startUp opens the console, notes whether input and
 * output are redirected and calls runProgram; a thrown RunEnd goes through endFor, a normal return
 * goes straight on, and both end in finishRun, which closes the list file and the console.
 * runState_.currentError must be set before finishRun, which reads it to decide on the key prompt.
 * releaseSystem and reclaimSystem give up the screen and take it back around a command.
 */
#include "system/frame.h"

#include <time.h>

#include "platform/dos_console.h"
#include "platform/dos_files.h"
#include "system/error_report.h"
#include "system/message_catalogue.h"

namespace kavelo {

namespace {

// A file, or a character device that is neither console input nor console output, counts as
// redirected.
bool isConsole(std::uint16_t deviceInformation) {
  return (deviceInformation & deviceIsCharacter) != 0 &&
         (deviceInformation & (deviceConsoleInput | deviceConsoleOutput)) != 0;
}

}  // namespace

// Points at the whole first matching entry, name included. Callers pass the name with its equals
// sign, so that a longer name cannot match, and cut it off themselves.
const std::string* findEnvironmentValue(const Environment& environment, std::string_view name) {
  for (const std::string& entry : environment)
    if (entry.starts_with(name)) return &entry;
  return nullptr;
}

Frame::Frame(Platform& platform)
    : platform_(platform),
      console_(platform.video, platform.dos),
      clock_(platform.timeOfDay),
      listFile_(platform.files),
      breakCheck_(console_, platform.dos),
      commands_(platform.loader, platform.environment, *this),
      run_{RunVariables{}, console_, clock_, random_, listFile_, breakCheck_, commands_, CallSite{}} {}

void Frame::setUpFloatingPoint() {
  // NO87= keeps a coprocessor out of use; the host's arithmetic is the same
  // either way, but the value is still shown, as it always was.
  const std::string* no87 = findEnvironmentValue(platform_.environment, "NO87=");
  if (no87 == nullptr) return;
  std::string_view value = std::string_view(*no87).substr(5);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  // A value of nothing but spaces prints no line at all.
  if (value.empty()) return;
  std::string line(value);
  line += "\r\n";
  platform_.dos.writeOutput(line);
}

int Frame::startUp() {
  setUpFloatingPoint();
  console_.openConsole();
  console_.setStdoutRedirected(!isConsole(platform_.dos.deviceInformation(1)));
  runState_.stdinRedirected = !isConsole(platform_.dos.deviceInformation(0));
  runState_.currentError = 0;
  try {
    runProgram(run_);
  } catch (const RunEnd& end) {
    return endFor(end);
  }
  // endProgram
  runState_.currentError = 0;
  // currentError is 0 here, so a failed command changes the exit status without bringing up the
  // key prompt.
  return finishRun(commands_.anyCommandFailed() ? exitCommandFailed : exitNormal);
}

int Frame::endFor(const RunEnd& end) {
  runState_.currentError = end.messageNumber();
  if (end.messageNumber() == breakMessage) {
    // A break writes no error report. Signal 2 exits with 130; with no signal recorded the
    // keyboard status is used.
    int signal = breakCheck_.breakSignal();
    return finishRun(signal != 0 ? 128 + signal : exitBreakFromKeyboard);
  }
  writeErrorReport();
  // The low byte is the error number, so message 1005h exits with 5.
  return finishRun(end.messageNumber() & 0xFF);
}

void Frame::writeErrorReport() {
  ProgramLocation location = programLocation(run_.site.step, run_.site.call);
  platform_.dos.writeOutput(errorReportText(runState_.currentError, location));
}

void Frame::releaseSystem() { console_.releaseScreen(); }

void Frame::reclaimSystem() {
  setUpFloatingPoint();
  console_.reclaimScreen();
}

void Frame::keyPrompt() {
  platform_.dos.writeOutput("\r\n");
  platform_.dos.writeOutput(messageText(message::hitAnyKey));
  // A short pause, so a key already on its way does not end the wait.
  timespec pause{0, 200'000'000};
  nanosleep(&pause, nullptr);
  platform_.dos.awaitFreshKey();
  platform_.dos.writeOutput("\r\n");
}

int Frame::finishRun(int exitStatus) {
  listFile_.closeOnExit();
  // Prompts only when both input and output are the console, and before closeConsole, while the
  // screen is still open.
  if (runState_.currentError != 0 && !runState_.stdinRedirected && !console_.stdoutRedirected()) keyPrompt();
  if (console_.firstUseDone()) console_.closeConsole();
  return exitStatus;
}

}  // namespace kavelo
