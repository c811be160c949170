// SPDX-License-Identifier: MIT
#pragma once
// The frame of the run: start-up, the one end sequence every way out passes
// through, and the exit status that tells how the run ended.

#include <cstdint>

#include "app/list_file.h"
#include "app/program_run.h"
#include "console/console.h"
#include "platform/platform.h"
#include "system/break_check.h"
#include "system/clock.h"
#include "system/random_generator.h"
#include "system/run_command.h"
#include "system/runtime_error.h"
#include "system/system_handover.h"

namespace kavelo {

// Exit statuses: 0 after a normal end, 1 when a command of it failed; n
// after run-time error n; 128 plus the signal after a break (130 for Ctrl+C).
inline constexpr int exitNormal = 0;
inline constexpr int exitCommandFailed = 1;
// In the place of 0 or 1: the run went on to its end, but standard output
// refused some of its report (a full disk, a pipe whose reader had gone).
inline constexpr int exitReportLost = 120;
inline constexpr int exitBreakFromKeyboard = 130;
inline constexpr int exitBySignal = 128;  // plus the signal's number
// No machine folder could be found or made: the run never started. A
// status that no run-time error has, as the tools that start others give
// one of their own when they themselves fail.
inline constexpr int exitNoMachine = 125;

// The run state: exists once, for the whole run.
struct RunState {
  std::uint16_t currentError = 0;
  bool stdinRedirected = false;
};

class Frame final : public SystemHandover {
 public:
  explicit Frame(Platform& platform);

  // The whole program: start-up, the run, its end. Gives the exit status.
  int startUp();

  BreakCheck& breakCheck() { return breakCheck_; }
  // The signal that a key typed for the run asks the whole job to end by,
  // once the terminal is given back: Ctrl+C (SIGINT) or Ctrl+\ (SIGQUIT)
  // that answered the key prompt or broke a command off, or a Ctrl+C that
  // came after the run's last check. 0 for none. Final once the keyboard
  // is no longer watched.
  int interruptSignal() const;
  // An end signal (SIGTERM, SIGHUP, SIGINT or SIGQUIT sent to the process)
  // that came after the run's last check, so that no step took it; 0 for
  // none. It was sent to this process alone, and ends this process alone.
  int lateEndSignal() const;
  const RunState& runState() const { return runState_; }
  ProgramRun& run() { return run_; }

  void releaseSystem() override;
  void reclaimSystem() override;

 private:
  // The parts of the end that a failure while ending must not begin twice.
  enum class EndStep : std::uint8_t { CloseFiles, KeyPrompt, CloseConsole };

  void setUpFloatingPoint();
  // Records the condition that ends the run, writes its report and gives
  // its exit status.
  int takeEnd(const RunEnd& end);
  int finishRun(int exitStatus);
  int withReportKept(int exitStatus) const;
  int endSequence(int exitStatus);
  bool beginEndStep(EndStep step);
  void keyPrompt();
  void writeErrorReport();

  Platform& platform_;
  RunState runState_;
  Console console_;
  Clock clock_;
  RandomGenerator random_;
  ListFile listFile_;
  BreakCheck breakCheck_;
  CommandExecution commands_;
  ProgramRun run_;
  std::uint8_t endStepsBegun_ = 0;
  int promptKeySignal_ = 0;
};

}  // namespace kavelo
