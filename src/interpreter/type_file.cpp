// TYPE: a file's bytes on the output exactly as they are stored.

#include <string>
#include <vector>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_words.h"
#include "platform/dos_path.h"
#include "platform/machine_state.h"

namespace kavelo {

namespace {

constexpr std::size_t typeChunk = 16 * 1024;

}  // namespace

CommandOutcome typeCommand(const CommandContext& context, std::string_view rest) {
  std::vector<std::string> parameters = splitParameters(rest);
  if (parameters.empty()) return failWith(context.output, requiredParameterMessage);
  if (parameters.size() > 1) return failWith(context.output, tooManyParametersMessage);
  const std::string& name = parameters.front();
  if (isSwitch(name)) return failWith(context.output, invalidSwitchMessage(name));

  DosResult<ResolvedPath> resolved = resolveDosPath(context.machine, MachineState::load(context.machine), name);
  if (resolved.status.error == DosError::InvalidDrive) return failWith(context.output, invalidDriveMessage);
  if (!resolved.ok()) return failWith(context.output, fileNotFoundMessage(name));
  DosResult<DosHandle> opened = context.files.openFile(resolved.value.dosPath, OpenAccess::Read);
  if (opened.status.error == DosError::FileNotFound || opened.status.error == DosError::PathNotFound) {
    return failWith(context.output, fileNotFoundMessage(name));
  }
  if (!opened.ok()) {
    return failWith(context.output, failureMessage(opened.status, DiskAccess::Reading, resolved.value.drive));
  }

  std::vector<std::uint8_t> buffer(typeChunk);
  for (;;) {
    DosResult<std::size_t> got = context.files.readFile(opened.value, buffer);
    if (!got.ok()) {
      context.files.closeFile(opened.value);
      return failWith(context.output, failureMessage(got.status, DiskAccess::Reading, resolved.value.drive));
    }
    if (got.value == 0) break;
    context.output.write(std::string_view(reinterpret_cast<const char*>(buffer.data()), got.value));
  }
  context.files.closeFile(opened.value);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
