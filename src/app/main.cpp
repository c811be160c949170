// SPDX-License-Identifier: MIT
// kavelo: rotates the desktop background, one run per call.

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/current_picture.h"
#include "app/desktop_after_run.h"
#include "app/first_run_hint.h"
#include "app/frame.h"
#include "app/picture_watch.h"
#include "app/program_options.h"
#include "platform/host/descriptor_stream.h"
#include "platform/host/host_signals.h"
#include "platform/host_platform.h"
#include "platform/machine/environment.h"

namespace {

// The command interpreter is installed beside this program.
std::filesystem::path interpreterBesideProgram() {
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return self.parent_path() / "kavelo-command";
}

// A run that went to its end and left a new picture has the desktop show
// it; after an error or a break the desktop stays as it was.
bool runWentToItsEnd(int status) {
  return status == kavelo::exitNormal || status == kavelo::exitCommandFailed || status == kavelo::exitReportLost;
}

void breakOnSignal(void* breakCheck, int signal) {
  static_cast<kavelo::BreakCheck*>(breakCheck)->requestBreak(signal);
}

void redrawAtNextCheck(void* breakCheck) { static_cast<kavelo::BreakCheck*>(breakCheck)->requestRedraw(); }

}  // namespace

int main(int argc, char** argv) {
  if (auto status = kavelo::answerOptions(argc, argv)) return *status;
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails as on a full disk
  kavelo::Environment environment = kavelo::processEnvironmentStrings();
  kavelo::MachineSetupError setupError;
  auto host = kavelo::HostPlatform::start(environment, interpreterBesideProgram(), setupError);
  if (!host) {
    std::fprintf(stderr, "kavelo: %s\n", setupError.message.c_str());
    return kavelo::exitNoMachine;
  }
  // The watch tells whether the run replaced temp.jpg: the name of the
  // picture now showing is kept only then, and only then is the desktop told.
  kavelo::PictureWatch picture(host->machine());
  kavelo::DesktopAfterRun desktop(kavelo::processEnvironment());
  kavelo::Frame frame(host->platform());
  kavelo::installEndSignals(breakOnSignal, &frame.breakCheck());
  kavelo::listenForRedraw(redrawAtNextCheck, &frame.breakCheck());
  int status = frame.startUp();
  kavelo::listenForRedraw(nullptr, nullptr);
  kavelo::removeEndSignals();
  const int keyTypedLast = host->giveBack();
  // Ctrl+Z typed as the run ended stops the job now that the terminal is
  // the shell's again, as the terminal's own would have.
  if (keyTypedLast == SIGTSTP) ::kill(0, SIGTSTP);
  // Standard error's stream is made only for a line to write there: a run
  // that has none never makes it (see descriptor_stream.h).
  kavelo::StreamOnDemand errors(STDERR_FILENO);
  for (const std::string& note : host->notes()) errors() << "kavelo: " << note << '\n';
  const std::string_view chosen = frame.run().vars.chosenName.view();
  std::optional<std::filesystem::path> replaced;
  if (runWentToItsEnd(status)) replaced = picture.replacedPicture();
  if (replaced) {
    // A signal now would leave the new record under its passing name.
    kavelo::EndSignalsHeldBack heldBack;
    if (!kavelo::recordCurrentPicture(host->machine(), chosen)) {
      errors() << kavelo::currentPictureNotKept(host->machine());
    }
  }
  desktop.tell(replaced, errors);
  const std::string hints = kavelo::hintsAfterRun(status, host->creation(), host->machine(), chosen);
  if (!hints.empty()) errors() << hints;
  // A break, by a key or a signal, ends the process by that signal once the
  // terminal is given back and the list is safe: a shell ends a loop
  // around kavelo only for a child that died by it (and, running a script,
  // when it got the signal itself). The status the shell reports is the
  // same 128 plus the signal. Ctrl+C, read as a key, reaches the job as
  // the terminal's own Ctrl+C would have.
  if (status > kavelo::exitBySignal) {
    const auto reach = frame.breakCheck().breakSignal() == 0 ? kavelo::SignalReach::Job : kavelo::SignalReach::Process;
    kavelo::endByEndSignal(status - kavelo::exitBySignal, reach);
    return status;
  }
  // An end signal sent to the process in its last instant, once the run
  // had made its last check, ends the process by that signal, as it would
  // have at once. It is not passed on to the process group: whatever
  // started the run without a job of its own (a script, cron, a service's
  // wrapper) shares that group, and would be ended with it.
  if (const int late = frame.lateEndSignal(); late != 0) {
    kavelo::endByEndSignal(late, kavelo::SignalReach::Process);
    return kavelo::exitBySignal + late;
  }
  // Ctrl+C or Ctrl+\ typed for the run at its key prompt, for a command, or
  // in its last instant: the run showed all it had to show, and the job
  // ends by the key's signal.
  int interrupt = frame.interruptSignal();
  if (interrupt == 0 && keyTypedLast != SIGTSTP) interrupt = keyTypedLast;
  if (interrupt != 0) {
    kavelo::endByEndSignal(interrupt, kavelo::SignalReach::Job);
    return kavelo::exitBySignal + interrupt;
  }
  return status;
}
