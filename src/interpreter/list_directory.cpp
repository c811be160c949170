// SPDX-License-Identifier: MIT
// DIR: the entries of a folder, or one file, in DOS's plain form: folders
// as <DIR>, files with their size in bytes, then the counts.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_signals.h"
#include "interpreter/command_words.h"
#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

namespace {

struct ListedEntry {
  std::string name;
  std::optional<std::uintmax_t> size;  // none for a folder
};

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string entryLine(const ListedEntry& entry) {
  std::string column = entry.size ? std::to_string(*entry.size) : std::string("<DIR>");
  return padLeft(std::move(column), 14) + "  " + entry.name;
}

bool listedBefore(const ListedEntry& a, const ListedEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

// Files and folders only: what else a host folder may hold has no DOS form.
// An entry is looked at through the links that may be followed: a link of
// another user shows nothing of what is at its end, and is left out.
std::optional<ListedEntry> listedEntry(int folder, const std::filesystem::path& path) {
  struct stat info {};
  if (statThroughTrustedLinks(folder, path, info) != 0) return std::nullopt;
  std::string name = path.filename().string();
  if (S_ISDIR(info.st_mode)) return ListedEntry{name, std::nullopt};
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return ListedEntry{name, static_cast<std::uintmax_t>(info.st_size)};
}

// The names in a host folder.
DosResult<std::vector<std::string>> namesIn(int folder) {
  int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return {dosStatusFromHostError(errno, HostStep::Open), {}};
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    DosStatus status = dosStatusFromHostError(errno, HostStep::Open);
    ::close(listed);
    return {status, {}};
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  DosStatus status = errno == 0 ? DosStatus::success() : dosStatusFromHostError(errno, HostStep::Open);
  ::closedir(listing);
  return {status, names};
}

DosResult<std::vector<ListedEntry>> folderEntries(const ResolvedPath& folder) {
  std::vector<ListedEntry> entries;
  // A folder below the root shows its two links as DOS does.
  if (folder.pathOnDrive() != "\\") {
    entries.push_back({".", std::nullopt});
    entries.push_back({"..", std::nullopt});
  }
  HostDescriptor held(openThroughTrustedLinks(folder.hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!held.valid()) return {dosStatusFromHostError(errno, HostStep::Open), {}};
  DosResult<std::vector<std::string>> names = namesIn(held.get());
  if (!names.ok()) return {names.status, {}};
  std::vector<ListedEntry> found;
  for (const std::string& name : names.value) {
    // A name starting with a dot is hidden on the host, as DOS's hidden
    // attribute keeps a file out of DIR; the new contents of a file being
    // replaced wait under such a name too.
    if (name.starts_with(".")) continue;
    // A host name that DOS cannot hold (a control byte, a "?") is no entry
    // of the DOS disk: no command could name it, and its bytes must not
    // reach the screen, where an ESC or a line feed in it would act.
    if (!isValidDosName(name)) continue;
    if (std::optional<ListedEntry> entry = listedEntry(held.get(), name)) found.push_back(std::move(*entry));
  }
  std::sort(found.begin(), found.end(), listedBefore);
  entries.insert(entries.end(), found.begin(), found.end());
  return {DosStatus::success(), entries};
}

void writeListing(CommandOutput& output, char drive, std::string_view folderName,
                  const std::vector<ListedEntry>& entries, const std::filesystem::path& hostFolder) {
  output.writeLine(std::string(" Volume in drive ") + drive + " has no label");
  output.writeLine(" Directory of " + std::string(folderName));
  output.writeLine("");
  std::size_t files = 0;
  std::size_t folders = 0;
  std::uintmax_t bytes = 0;
  for (const ListedEntry& entry : entries) {
    // A long listing ends within a moment of a break.
    if (commandEndSignal() != 0) return;
    output.writeLine(entryLine(entry));
    if (!entry.size) {
      ++folders;
      continue;
    }
    ++files;
    bytes += *entry.size;
  }
  output.writeLine(padLeft(std::to_string(files), 9) + " file(s)" + padLeft(std::to_string(bytes), 15) + " bytes");
  std::string folderLine = padLeft(std::to_string(folders), 9) + " dir(s) ";
  std::error_code error;
  std::filesystem::space_info space = std::filesystem::space(hostFolder, error);
  if (!error) folderLine += padLeft(std::to_string(space.available), 15) + " bytes free";
  output.writeLine(folderLine);
}

}  // namespace

CommandOutcome directoryCommand(const CommandContext& context, std::string_view rest) {
  std::optional<std::vector<std::string>> split = commandParameters(context.output, rest);
  if (!split) return CommandOutcome::Failed;
  const std::vector<std::string>& parameters = *split;
  if (parameters.size() > 1) return failWith(context.output, tooManyParametersMessage);
  if (!parameters.empty() && isSwitch(parameters.front())) {
    return failWith(context.output, invalidSwitchMessage(parameters.front()));
  }
  MachineState state = MachineState::load(context.machine);
  std::string_view given = parameters.empty() ? std::string_view() : std::string_view(parameters.front());
  DosResult<ResolvedPath> resolved = resolveDosPath(context.machine, state, given);
  if (resolved.status.error == DosError::InvalidDrive) return failWith(context.output, invalidDriveMessage);
  if (!resolved.ok()) return failWith(context.output, nothingFoundMessage);
  const ResolvedPath& path = resolved.value;

  if (isFolder(path)) {
    DosResult<std::vector<ListedEntry>> entries = folderEntries(path);
    if (!entries.ok()) return failWith(context.output, failureMessage(entries.status, DiskAccess::Reading, path.drive));
    writeListing(context.output, path.drive, path.dosPath, entries.value, path.hostPath);
    return CommandOutcome::Succeeded;
  }
  std::optional<ListedEntry> file = listedEntry(AT_FDCWD, path.hostPath);
  if (!file) return failWith(context.output, nothingFoundMessage);
  std::string_view full(path.dosPath);
  std::string_view folder = full.substr(0, full.rfind('\\'));
  std::string folderName = folder.size() == 2 ? std::string(folder) + "\\" : std::string(folder);
  writeListing(context.output, path.drive, folderName, {*file}, path.hostPath.parent_path());
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
