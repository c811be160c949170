// SPDX-License-Identifier: MIT
// COPY of one file, byte for byte, its holes kept as holes. The destination
// is written through a write handle, which builds the new contents beside the old file and puts
// them in its place only when everything arrived: whoever reads the
// destination meanwhile (a desktop showing temp.jpg) sees the old picture
// or the new one, never a part of one; a destination not there before
// appears only complete; and a copy that fails or is given up leaves the
// old file as it was.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_signals.h"
#include "interpreter/command_words.h"
#include "interpreter/copy_device.h"
#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"
#include "platform/host/host_walk.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

namespace {

// The most a piece of the copy moves between two looks at the end signals:
// small enough that a break is seen at once, large enough that the looks
// cost nothing beside the copy.
constexpr std::size_t copyPiece = 8 * 1024 * 1024;

// Binary copies are all there is, and DOS's questions before overwriting
// came later: these switches change nothing.
bool isIgnoredSwitch(std::string_view parameter) {
  for (std::string_view known : {"/A", "/B", "/V", "/Y", "/-Y"}) {
    if (equalsIgnoringCase(parameter, known)) return true;
  }
  return false;
}

// The destination as given, or the current directory of the current drive;
// a folder gets the source's name inside it.
DosResult<ResolvedPath> resolveDestination(const MachineFolder& machine, const MachineState& state,
                                           std::string_view given, std::string_view sourceName) {
  DosResult<ResolvedPath> named = resolveDosPath(machine, state, given);
  if (!named.ok() || !isFolder(named.value)) return named;
  std::string inside = named.value.dosPath;
  if (inside.back() != '\\') inside += '\\';
  inside += sourceName;
  return resolveDosPath(machine, state, inside);
}

// Another name for the same file (a link, or a name that differs in case
// only) is the same file too.
bool sameFile(const ResolvedPath& a, const ResolvedPath& b) {
  if (a.hostPath == b.hostPath) return true;
  struct stat first {};
  struct stat second {};
  if (statThroughTrustedLinks(a.hostPath, first) != 0 || statThroughTrustedLinks(b.hostPath, second) != 0) {
    return false;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// An open handle that is given up without effect unless it is closed on
// purpose.
class HeldFile {
 public:
  HeldFile(DosFiles& files, DosHandle handle) : files_(files), handle_(handle) {}
  ~HeldFile() {
    if (held_) files_.abandonFile(handle_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  DosHandle handle() const { return handle_; }
  DosStatus close() {
    held_ = false;
    return files_.closeFile(handle_);
  }

 private:
  DosFiles& files_;
  DosHandle handle_;
  bool held_ = true;
};

// An end signal gives the copy up at once, however much is left: the old
// destination stays whole, and the signal then ends the program. Nothing is
// said, as the program ends right after.
bool endRequested() { return commandEndSignal() != 0; }

// nullopt when the copy is in place; otherwise what went wrong (empty when
// an end signal gave it up).
std::optional<std::string> transfer(DosFiles& files, const ResolvedPath& source, std::string_view givenSource,
                                    const ResolvedPath& destination) {
  DosResult<DosHandle> reading = files.openFile(source.dosPath, OpenAccess::Read);
  if (reading.status.error == DosError::FileNotFound || reading.status.error == DosError::PathNotFound) {
    return fileNotFoundMessage(givenSource);
  }
  if (!reading.ok()) return failureMessage(reading.status, DiskAccess::Reading, source.drive);
  HeldFile from(files, reading.value);

  // A destination not there yet is made only when the copy is complete.
  DosResult<DosHandle> writing = files.replaceFile(destination.dosPath);
  if (!writing.ok()) return failureMessage(writing.status, DiskAccess::Writing, destination.drive);
  HeldFile to(files, writing.value);

  for (;;) {
    if (endRequested()) return std::string();
    DosResult<CopyProgress> piece = files.copyData(from.handle(), to.handle(), copyPiece);
    if (!piece.ok() && piece.value == CopyProgress::ReadFailed) {
      return failureMessage(piece.status, DiskAccess::Reading, source.drive);
    }
    if (!piece.ok()) return failureMessage(piece.status, DiskAccess::Writing, destination.drive);
    if (piece.value == CopyProgress::DiskFull) return std::string(diskFullMessage);
    if (piece.value == CopyProgress::Complete) break;
  }
  if (endRequested()) return std::string();
  // Given up by an end signal right before the new file took the name, or
  // in place: the report says which.
  DosStatus closed = to.close();
  if (!closed.ok() && endRequested()) return std::string();
  if (!closed.ok()) return failureMessage(closed, DiskAccess::Writing, destination.drive);
  return std::nullopt;
}

}  // namespace

CommandOutcome copyCommand(const CommandContext& context, std::string_view rest) {
  std::optional<std::vector<std::string>> parameters = commandParameters(context.output, rest);
  if (!parameters) return CommandOutcome::Failed;
  std::vector<std::string> names;
  for (std::string& parameter : *parameters) {
    if (!isSwitch(parameter)) {
      names.push_back(std::move(parameter));
      continue;
    }
    if (!isIgnoredSwitch(parameter)) return failWith(context.output, invalidSwitchMessage(parameter));
  }
  if (names.empty()) return failWith(context.output, requiredParameterMessage);
  if (names.size() > 2) return failWith(context.output, tooManyParametersMessage);

  // A device gives nothing to copy here, and a device as the destination
  // is never a file of that name.
  if (std::optional<DeviceName> device = deviceOfPath(names[0])) {
    return notCopied(context.output, deviceFailureMessage(CriticalError::NotReady, DiskAccess::Reading, device->name));
  }
  MachineState state = MachineState::load(context.machine);
  DosResult<ResolvedPath> source = resolveDosPath(context.machine, state, names[0]);
  if (source.status.error == DosError::InvalidDrive) return notCopied(context.output, invalidDriveMessage);
  // A source the host refuses (behind a link of another user, say) is
  // there, but not to be read.
  const HostEntry sourceEntry = source.ok() ? hostEntryOf(source.value) : HostEntry::Missing;
  if (source.status.error == DosError::AccessDenied || sourceEntry == HostEntry::Refused) {
    DosStatus refusal = DosStatus::failed(DosError::AccessDenied);
    return notCopied(context.output, failureMessage(refusal, DiskAccess::Reading, state.currentDrive()));
  }
  if (sourceEntry != HostEntry::File) return notCopied(context.output, fileNotFoundMessage(names[0]));
  std::string_view given = names.size() > 1 ? std::string_view(names[1]) : std::string_view();
  if (std::optional<DeviceName> device = deviceOfPath(given)) {
    return copyToDevice(context, source.value, names[0], *device);
  }
  DosResult<ResolvedPath> destination = resolveDestination(context.machine, state, given, source.value.name());
  if (!destination.ok()) {
    return notCopied(context.output, failureMessage(destination.status, DiskAccess::Writing, state.currentDrive()));
  }
  if (sameFile(source.value, destination.value)) return notCopied(context.output, copiedOntoItselfMessage);

  std::optional<std::string> failure = transfer(context.files, source.value, names[0], destination.value);
  if (failure) {
    if (failure->empty()) return CommandOutcome::Failed;
    return notCopied(context.output, *failure);
  }
  context.output.writeLine(oneFileCopiedMessage);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
