// SPDX-License-Identifier: MIT
#include "platform/machine/machine_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"
#include "platform/host/host_write.h"
#include "platform/host/new_file.h"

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

// A state behind a link of another user is not read: it counts as missing.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  int fd = openThroughTrustedLinks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 || text.size() + static_cast<std::size_t>(count) > largestStateFile) {
      ::close(fd);
      return std::nullopt;
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

// What the new state file takes over: the old one's owner, mode and
// attributes (at the end of the user's own link, when it is one), or, for
// the first, a mode that lets the other users of a shared machine folder
// read it. `old` is held while the new file is made.
NewFile::Likeness likenessOfState(const HostPlace& old) {
  struct stat info {};
  if (old.exists() && ::stat(old.entryPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid, old.entryPath()};
  }
  return {0644, ::geteuid(), ::getegid(), {}};
}

// Puts the text in place of the state file: it is either all there or not
// at all. (Earlier versions left their unfinished states as "state." and
// six letters; nothing tells those from a file of the user's, such as a
// copy of the state kept as "state.backup", so they are left alone.) A
// state that is a link is replaced by a plain file: the machine's state is
// its own, and the link is not followed to write somewhere else.
DosStatus replaceStateFile(const MachineFolder& machine, std::string_view text, HostCalls& calls) {
  HostPlace place = HostPlace::find(machine.stateFile(), LastLink::Kept);
  if (!place.ok()) return dosStatusFromHostError(place.error(), HostStep::Create);
  HostPlace old = HostPlace::find(machine.stateFile(), LastLink::Followed);
  NewFile state;
  if (int error = state.make(calls, place.path(), likenessOfState(old)); error != 0) {
    return dosStatusFromHostError(error, HostStep::Create);
  }
  if (!writeFully(calls, state.fd(), text)) return hostFailure(HostStep::Transfer);
  return state.putInPlace();
}

// Opens the lock file, making it the first time, readable by everyone
// whatever this process's umask. A lock needs no write access to the file
// (but on file systems that lock as NFS does), so a lock file that another
// user made, and this one may not write, is opened for reading only: it
// never keeps a user who may change the state from changing it.
int openLockFile(const MachineFolder& machine) {
  const std::filesystem::path lockFile = machine.stateLockFile();
  const char* path = lockFile.c_str();
  int fd = openThroughTrustedLinks(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = openThroughTrustedLinks(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0 || errno != EACCES) return fd;
  return openThroughTrustedLinks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Holds the exclusive lock on the state for its lifetime. A signal that
// ends the program ends the wait for it too: the change is not made.
class StateLock {
 public:
  explicit StateLock(const MachineFolder& machine) {
    fd_ = openLockFile(machine);
    if (fd_ < 0) {
      status_ = hostFailure(HostStep::Create);
      return;
    }
    if (::flock(fd_, LOCK_EX) != 0) status_ = hostFailure(HostStep::Open);
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  const DosStatus& status() const { return status_; }

 private:
  int fd_ = -1;
  DosStatus status_;
};

// The state a file's text gives: the default one when it is missing or
// broken, or when its current drive has no folder any more.
MachineState stateFrom(const MachineFolder& machine, const std::optional<std::string>& text) {
  if (!text) return {};
  std::optional<MachineState> state = MachineState::decode(*text);
  // A current drive whose folder is gone leaves nothing to stand on: the
  // machine starts again from C:'s root, as without a state.
  if (!state || !machine.hasDrive(state->currentDrive())) return {};
  return *state;
}

// Whether the state file is a plain file of its own, not a link: only then
// is writing it again with the bytes it holds a change of nothing.
bool stateIsPlainFile(const MachineFolder& machine) {
  struct stat info {};
  return ::lstat(machine.stateFile().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

template <typename Change>
DosResult<MachineState> updateState(const MachineFolder& machine, HostCalls& calls, Change change) {
  StateLock lock(machine);
  if (!lock.status().ok()) return {lock.status(), {}};
  const std::optional<std::string> held = readWholeFile(machine.stateFile());
  MachineState state = stateFrom(machine, held);
  change(state);
  std::string text = state.encode();
  // A change to what the state already is (every run's `cd c:\windows`)
  // writes nothing. The change that wrote the file had it whole on disk
  // before it put it in place, but may have ended before the folder that
  // names it was written out; that is done now, so that the state this
  // change reports lasts.
  if (held == text && stateIsPlainFile(machine)) return {syncFolder(calls, machine.root()), state};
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

MachineState MachineState::load(const MachineFolder& machine) {
  return stateFrom(machine, readWholeFile(machine.stateFile()));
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
