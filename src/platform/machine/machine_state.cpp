// SPDX-License-Identifier: MIT
#include "platform/machine/machine_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/host/host_descriptor.h"
#include "platform/host/host_walk.h"
#include "platform/host/missed_renames.h"
#include "platform/machine/machine_file.h"
#include "platform/machine/machine_lock.h"

namespace kavelo {

namespace {

constexpr std::string_view formatLine = "kavelo machine state 1";
// A state file is a few lines; anything much larger is not one.
constexpr std::size_t largestStateFile = 64 * 1024;

const std::string rootDirectory = "\\";

int driveIndex(char drive) {
  char letter = driveLetter(drive);
  return letter == 0 ? -1 : letter - 'A';
}

// Whether a text is a clean directory path from a drive's root as the state
// keeps it: "\" or "\NAME\NAME..." with no empty, "." or ".." part and no
// byte below 20h.
bool isCleanDirectory(std::string_view directory) {
  if (directory.empty() || directory.front() != '\\') return false;
  directory.remove_prefix(1);
  if (directory.empty()) return true;
  while (true) {
    std::size_t end = directory.find('\\');
    if (!isValidDosName(directory.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    directory.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);  // no line end: caught by the caller
      lines.push_back({});
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Where a reader can miss a writer's rename (see missed_renames.h), the
// state is read under a shared lock on the lock file, which every writer
// holds exclusively until its new state has its name. Elsewhere, and where
// there is no lock file (nobody has changed the state yet), it is read
// as it is.
std::optional<std::string> readStateBetweenWriters(const MachineFolder& machine, HostCalls& calls) {
  HostDescriptor lock(
      openThroughTrustedLinks(machine.stateLockFile(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // Past the bound (a lock held on purpose) the state is read as it is.
  if (lock.valid() && renamesCanBeMissed(calls, lock.get())) waitForMachineLock(lock.get(), LOCK_SH);
  return readMachineFile(machine.stateFile(), largestStateFile);
}

// The state in a state file's text, or the default one.
MachineState stateIn(const MachineFolder& machine, const std::optional<std::string>& text) {
  if (!text) return {};
  std::optional<MachineState> state = MachineState::decode(*text);
  // A current drive whose folder is gone leaves nothing to stand on: the
  // machine starts again from C:'s root, as without a state.
  if (!state || !machine.hasDrive(state->currentDrive())) return {};
  return *state;
}

// Puts the text in place of the state file: it is either all there or not
// at all. (Earlier versions left their unfinished states as "state." and
// six letters; nothing tells those from a file of the user's, such as a
// copy of the state kept as "state.backup", so they are left alone.) A
// state that is a link is replaced by a plain file: the machine's state is
// its own, and the link is not followed to write somewhere else. A first
// state may be read by the other users of a shared machine folder.
DosStatus replaceStateFile(const MachineFolder& machine, std::string_view text, HostCalls& calls) {
  return replaceMachineFile(machine.stateFile(), text, LastLink::Kept, 0644, calls);
}

// Whether the state file is a plain file of its own, not a link: only then
// is writing it again with the bytes it holds a change of nothing. Then
// the folder that names it is synced: the one the walk found it in.
std::optional<DosStatus> syncUnchangedState(const MachineFolder& machine, HostCalls& calls) {
  HostPlace place = HostPlace::find(machine.stateFile(), LastLink::Kept);
  struct stat info {};
  if (!place.ok() || ::fstatat(place.folder(), place.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return syncFolder(calls, place.folderPath());
}

template <typename Change>
DosResult<MachineState> updateState(const MachineFolder& machine, HostCalls& calls, Change change) {
  MachineLock lock(machine);
  if (!lock.status().ok()) return {lock.status(), {}};
  // The lock is held already.
  const std::optional<std::string> held = readMachineFile(machine.stateFile(), largestStateFile);
  MachineState state = stateIn(machine, held);
  change(state);
  std::string text = state.encode();
  // A change to what the state already is (every run's `cd c:\windows`)
  // writes nothing. The change that wrote the file had it whole on disk
  // before it put it in place, but may have ended before the folder that
  // names it was written out; that is done now, so that the state this
  // change reports lasts.
  if (held == text) {
    if (std::optional<DosStatus> synced = syncUnchangedState(machine, calls)) return {*synced, state};
  }
  return {replaceStateFile(machine, text, calls), state};
}

}  // namespace

const std::string& MachineState::currentDirectory(char drive) const {
  int index = driveIndex(drive);
  if (index < 0 || directories_[static_cast<std::size_t>(index)].empty()) return rootDirectory;
  return directories_[static_cast<std::size_t>(index)];
}

bool MachineState::changeDrive(char drive) {
  char letter = driveLetter(drive);
  if (letter == 0) return false;
  currentDrive_ = letter;
  return true;
}

bool MachineState::changeDirectory(char drive, std::string_view directory) {
  int index = driveIndex(drive);
  if (index < 0 || !isCleanDirectory(directory)) return false;
  directories_[static_cast<std::size_t>(index)] = directory == rootDirectory ? std::string() : std::string(directory);
  return true;
}

std::string MachineState::encode() const {
  std::string text(formatLine);
  text += "\ndrive ";
  text += currentDrive_;
  text += '\n';
  for (std::size_t index = 0; index < directories_.size(); ++index) {
    if (directories_[index].empty()) continue;
    text += "dir ";
    text += static_cast<char>('A' + index);
    text += ' ';
    text += directories_[index];
    text += '\n';
  }
  text += "end\n";
  return text;
}

std::optional<MachineState> MachineState::decode(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  // Every line ends with LF, the last one too, and the last one is "end".
  if (lines.size() < 3 || lines.front() != formatLine || lines.back() != "end") return std::nullopt;
  MachineState state;
  bool driveSeen = false;
  std::array<bool, 26> directorySeen{};
  for (std::size_t number = 1; number + 1 < lines.size(); ++number) {
    std::string_view line = lines[number];
    if (line.size() == 7 && line.substr(0, 6) == "drive ") {
      if (driveSeen || driveLetter(line[6]) != line[6]) return std::nullopt;
      state.changeDrive(line[6]);
      driveSeen = true;
      continue;
    }
    if (line.size() > 6 && line.substr(0, 4) == "dir " && line[5] == ' ') {
      char letter = line[4];
      int index = driveIndex(letter);
      if (index < 0 || driveLetter(letter) != letter) return std::nullopt;
      if (directorySeen[static_cast<std::size_t>(index)]) return std::nullopt;
      if (!state.changeDirectory(letter, line.substr(6))) return std::nullopt;
      directorySeen[static_cast<std::size_t>(index)] = true;
      continue;
    }
    return std::nullopt;
  }
  if (!driveSeen) return std::nullopt;
  return state;
}

MachineState MachineState::load(const MachineFolder& machine, HostCalls& calls) {
  return stateIn(machine, readStateBetweenWriters(machine, calls));
}

DosResult<MachineState> MachineState::setCurrentDrive(const MachineFolder& machine, char drive, HostCalls& calls) {
  if (driveLetter(drive) == 0) return {DosStatus::failed(DosError::InvalidDrive), {}};
  return updateState(machine, calls, [drive](MachineState& state) { state.changeDrive(drive); });
}

DosResult<MachineState> MachineState::setCurrentDirectory(const MachineFolder& machine, char drive,
                                                          std::string_view directory, HostCalls& calls) {
  if (driveLetter(drive) == 0) return {DosStatus::failed(DosError::InvalidDrive), {}};
  if (!isCleanDirectory(directory)) return {DosStatus::failed(DosError::PathNotFound), {}};
  return updateState(machine, calls,
                     [drive, directory](MachineState& state) { state.changeDirectory(drive, directory); });
}

}  // namespace kavelo
