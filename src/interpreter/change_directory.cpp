// SPDX-License-Identifier: MIT
// CD and CHDIR, and the change of the current drive. Both change the state
// that DOS keeps for the whole machine, so what they set holds for every
// program that comes after them, not only for this interpreter.

#include <string>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_signals.h"
#include "interpreter/command_words.h"
#include "platform/files/dos_path.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

namespace {

CommandOutcome showDirectory(const CommandContext& context, const MachineState& state, char drive) {
  if (!context.machine.hasDrive(drive)) return failWith(context.output, invalidDriveMessage);
  context.output.writeLine(std::string(1, drive) + ":" + inCapitals(state.currentDirectory(drive)));
  return CommandOutcome::Succeeded;
}

// A change the state refused. One that an end signal cut short while it
// waited for the state's lock says nothing: the program ends at once.
CommandOutcome stateNotChanged(const CommandContext& context, const DosStatus& status, char drive) {
  if (commandEndSignal() != 0) return CommandOutcome::Failed;
  return failWith(context.output, failureMessage(status, DiskAccess::Writing, drive));
}

}  // namespace

CommandOutcome changeDirectoryCommand(const CommandContext& context, std::string_view rest) {
  std::optional<std::vector<std::string>> split = commandParameters(context.output, rest);
  if (!split) return CommandOutcome::Failed;
  const std::vector<std::string>& parameters = *split;
  MachineState state = MachineState::load(context.machine);
  if (parameters.empty()) return showDirectory(context, state, state.currentDrive());
  if (parameters.size() > 1) return failWith(context.output, tooManyParametersMessage);
  const std::string& target = parameters.front();
  if (isSwitch(target)) return failWith(context.output, invalidSwitchMessage(target));
  if (isDriveOnly(target)) return showDirectory(context, state, driveLetter(target[0]));

  DosResult<ResolvedPath> resolved = resolveDosPath(context.machine, state, target);
  if (resolved.status.error == DosError::InvalidDrive) return failWith(context.output, invalidDriveMessage);
  if (!resolved.ok() || !isFolder(resolved.value)) {
    return failWith(context.output, invalidDirectoryMessage);
  }
  // The directory is kept as the host folder spells it, so that it names
  // that folder and no other that differs in case only; CD and the prompt
  // show it in capitals, as DOS always did.
  DosResult<MachineState> changed = MachineState::setCurrentDirectory(context.machine, resolved.value.drive,
                                                                     resolved.value.pathOnDrive(), context.calls);
  if (!changed.ok()) return stateNotChanged(context, changed.status, resolved.value.drive);
  return CommandOutcome::Succeeded;
}

CommandOutcome changeDriveCommand(const CommandContext& context, char drive) {
  char letter = driveLetter(drive);
  if (!context.machine.hasDrive(letter)) return failWith(context.output, invalidDriveMessage);
  DosResult<MachineState> changed = MachineState::setCurrentDrive(context.machine, letter, context.calls);
  if (!changed.ok()) return stateNotChanged(context, changed.status, letter);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
