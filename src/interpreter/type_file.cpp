// SPDX-License-Identifier: MIT
// TYPE: a file's text on the output, its bytes as they are stored, up to
// the end-of-file mark (1Ah) that ends a DOS text file.

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_signals.h"
#include "interpreter/command_words.h"
#include "platform/dos/dos_device.h"
#include "platform/files/dos_path.h"

namespace kavelo {

namespace {

constexpr std::size_t typeChunk = 16 * 1024;
// A break is looked for between writes of at most this much, so that it
// ends a long file within a moment of the key, however slowly the output
// is taken.
constexpr std::size_t typeWriteBetweenChecks = 4 * 1024;
constexpr std::uint8_t endOfFileMark = 0x1A;

// Something there that is no file: a folder, or a device or FIFO of the
// host, which must not even be opened (that may wait for a writer, or act
// on the device); or something the host refuses to show, as what stands
// behind a link of another user.
bool isThereButNoFile(const ResolvedPath& path) {
  HostEntry entry = hostEntryOf(path);
  return entry != HostEntry::Missing && entry != HostEntry::File;
}

}  // namespace

CommandOutcome typeCommand(const CommandContext& context, std::string_view rest) {
  std::optional<std::vector<std::string>> split = commandParameters(context.output, rest);
  if (!split) return CommandOutcome::Failed;
  const std::vector<std::string>& parameters = *split;
  if (parameters.empty()) return failWith(context.output, requiredParameterMessage);
  if (parameters.size() > 1) return failWith(context.output, tooManyParametersMessage);
  const std::string& name = parameters.front();
  if (isSwitch(name)) return failWith(context.output, invalidSwitchMessage(name));
  // The devices give no text to show here; a file of a device's name is not
  // the machine's.
  if (std::optional<DeviceName> device = deviceOfPath(name)) {
    return failWith(context.output, deviceFailureMessage(CriticalError::NotReady, DiskAccess::Reading, device->name));
  }

  DosResult<ResolvedPath> resolved = resolveDosPath(context.machine, name);
  if (resolved.status.error == DosError::InvalidDrive) return failWith(context.output, invalidDriveMessage);
  if (resolved.status.error == DosError::AccessDenied) {
    return failWith(context.output, failureMessage(resolved.status, DiskAccess::Reading, resolved.value.drive));
  }
  if (!resolved.ok()) return failWith(context.output, fileNotFoundMessage(name));
  if (isThereButNoFile(resolved.value)) {
    return failWith(context.output, failureMessage(DosStatus::failed(DosError::AccessDenied), DiskAccess::Reading,
                                                   resolved.value.drive));
  }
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
    std::span<const std::uint8_t> text(buffer.data(), got.value);
    auto mark = std::find(text.begin(), text.end(), endOfFileMark);
    auto shown = static_cast<std::size_t>(mark - text.begin());
    const std::string_view part(reinterpret_cast<const char*>(text.data()), shown);
    for (std::size_t at = 0; at < part.size(); at += typeWriteBetweenChecks) {
      if (commandEndSignal() != 0) {
        context.files.closeFile(opened.value);
        return CommandOutcome::Failed;
      }
      context.output.write(part.substr(at, typeWriteBetweenChecks));
    }
    if (shown < text.size()) break;
  }
  context.files.closeFile(opened.value);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
