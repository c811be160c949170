// SPDX-License-Identifier: MIT
#include "system/run_command.h"

#include <cstring>

#include "platform/exec/program_loader.h"
#include "system/runtime_error.h"
#include "system/system_handover.h"

namespace kavelo {

// Carries out one command line through a child interpreter and keeps its outcome. The tail is
// built first, so a text that is too long raises before the system is released. The exit code and
// break signal stay in members across calls.
void CommandExecution::buildCommandTail(std::string_view commandText) {
  if (commandText.size() > maxCommandLength) raiseError(IllegalFunctionCall);
  if (commandText.empty()) {
    commandTail_[0] = 0;
    commandTail_[1] = '\r';
    return;
  }
  // The count takes in "/C " but not the CR: 124 bytes of text give 127, and the CR lands at index
  // 128, the array's last.
  commandTail_[0] = static_cast<std::uint8_t>(commandText.size() + 3);
  std::memcpy(&commandTail_[1], "/C ", 3);
  std::memcpy(&commandTail_[4], commandText.data(), commandText.size());
  commandTail_[4 + commandText.size()] = '\r';
}

std::string_view CommandExecution::tailText() const {
  return {reinterpret_cast<const char*>(&commandTail_[1]), commandTail_[0]};
}

std::string CommandExecution::interpreterPath() const {
  if (const std::string* comspec = findEnvironmentValue(environment_, "COMSPEC=")) return comspec->substr(8);
  return std::string(defaultInterpreter);
}

void CommandExecution::runCommand(std::string_view commandText) {
  buildCommandTail(commandText);
  std::string interpreter = interpreterPath();
  handover_.releaseSystem();
  ExecResult result = loader_.loadAndExecute(interpreter, tailText(), environment_, echo_);
  // Comes before the result is judged, so each raise below happens with the system already
  // reclaimed.
  handover_.reclaimSystem();
  if (result.error == DosError::None) {
    // Recorded ahead of the printer test, whose raise would skip it.
    if (result.exitCode != 0) anyCommandFailed_ = true;
    if (breakKeySignal_ == 0) breakKeySignal_ = result.breakKeySignal;
    // The printer failed under the command's output as it would have under
    // the run's own.
    if (result.printer == PrinterOutcome::Failed) raiseError(DeviceIoError);
    return;
  }
  if (result.error == DosError::NotEnoughMemory) raiseError(OutOfMemory);
  raiseError(IllegalFunctionCall);
}

}  // namespace kavelo
