#include "system/run_command.h"

#include <cstring>

#include "system/runtime_error.h"

namespace kavelo {

void CommandExecution::buildCommandTail(std::string_view commandText) {
  if (commandText.size() > maxCommandLength) raiseError(IllegalFunctionCall);
  if (commandText.empty()) {
    commandTail_[0] = 0;
    commandTail_[1] = '\r';
    return;
  }
  commandTail_[0] = static_cast<std::uint8_t>(commandText.size() + 3);
  std::memcpy(&commandTail_[1], "/C ", 3);
  std::memcpy(&commandTail_[4], commandText.data(), commandText.size());
  commandTail_[4 + commandText.size()] = '\r';
}

void CommandExecution::runCommand(std::string_view commandText) {
  buildCommandTail(commandText);
  // The interpreter is not started yet: the commands land with the command
  // interpreter of the machine.
}

}  // namespace kavelo
