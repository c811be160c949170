// SPDX-License-Identifier: MIT
#include "platform/files/host_dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include "platform/files/dos_path.h"
#include "platform/host/host_descriptor.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"
#include "platform/host/missed_renames.h"

namespace kavelo {

namespace {

DosStatus refused(DosError error) { return DosStatus::failed(error); }

bool diskIsFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// From this size on, what memory holds of a file that a copy replaces is
// let go before the copy (see letGoOfReplacedContents).
constexpr off_t largeReplacedFile = off_t{8} << 20;

}  // namespace

HostDosFiles::HostDosFiles(MachineFolder machine, HostCalls& calls, NewFile::Withdrawal withdrawn)
    : machine_(std::move(machine)), calls_(calls), withdrawn_(withdrawn) {}

HostDosFiles::~HostDosFiles() {
  for (std::size_t handle = firstFileHandle; handle < handles_.size(); ++handle) {
    abandonFile(static_cast<DosHandle>(handle));
  }
}

DosResult<DosHandle> HostDosFiles::freeHandle() const {
  for (std::size_t handle = firstFileHandle; handle < handles_.size(); ++handle) {
    if (handles_[handle].use == HandleUse::Free) return {DosStatus::success(), static_cast<DosHandle>(handle)};
  }
  return {refused(DosError::TooManyOpenFiles), 0};
}

HostDosFiles::OpenHandle* HostDosFiles::handleInUse(DosHandle handle) {
  if (handle < firstFileHandle || handle >= handles_.size()) return nullptr;
  OpenHandle& open = handles_[handle];
  return open.use == HandleUse::Free ? nullptr : &open;
}

DosResult<DosHandle> HostDosFiles::openFile(std::string_view dosPath, OpenAccess access) {
  DosResult<DosHandle> handle = freeHandle();
  if (!handle.ok()) return handle;
  if (access != OpenAccess::Read && access != OpenAccess::Write) return {refused(DosError::InvalidAccess), 0};
  DosResult<ResolvedPath> path = resolveDosPath(machine_, dosPath, calls_);
  if (!path.ok()) return {path.status, 0};
  if (access == OpenAccess::Read) return openForReading(handle.value, path.value.drive, path.value.hostPath.native());
  HostPlace place = HostPlace::find(path.value.hostPath, LastLink::Followed);
  if (!place.ok()) return {dosStatusFromHostError(place.error(), HostStep::Open), 0};
  return openForReplacing(handle.value, path.value.drive, std::move(place));
}

DosResult<DosHandle> HostDosFiles::openForReading(DosHandle handle, char drive, const std::string& hostPath) {
  HostPlace place = HostPlace::find(hostPath, LastLink::Followed);
  if (!place.ok()) return {dosStatusFromHostError(place.error(), HostStep::Open), 0};
  // Non-blocking, so that a FIFO someone left in the folder cannot hang the
  // open; it is refused below like every other thing that is not a file.
  int fd = openSeeingRenames(calls_, place.folder(), place.path().c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {hostFailure(HostStep::Open), 0};
  struct stat info {};
  if (calls_.fstat(fd, &info) != 0) {
    DosStatus status = hostFailure(HostStep::Open);
    calls_.close(fd);
    return {status, 0};
  }
  // A name that another user may have given the file (a hard link, where
  // the kernel lets anyone make one) is refused as another user's link is.
  if (!S_ISREG(info.st_mode) || isUntrustedHardLink(info)) {
    calls_.close(fd);
    return {refused(DosError::AccessDenied), 0};
  }
  handles_[handle] = OpenHandle{HandleUse::Reading, drive, fd};
  return {DosStatus::success(), handle};
}

DosResult<DosHandle> HostDosFiles::openForReplacing(DosHandle handle, char drive, HostPlace place) {
  // A link that leads nowhere leaves no file to replace.
  if (!place.exists()) return {dosStatusFromHostError(ENOENT, HostStep::Open), 0};
  const std::string file = place.entryPath();
  struct stat info {};
  if (calls_.stat(file.c_str(), &info) != 0) return {hostFailure(HostStep::Open), 0};
  if (!S_ISREG(info.st_mode)) return {refused(DosError::AccessDenied), 0};
  // The read-only attribute: the kernel lets the superuser write such a
  // file, DOS lets nobody.
  if ((info.st_mode & S_IWUSR) == 0) return {refused(DosError::AccessDenied), 0};
  // Both the file and its folder must take the change that closing makes.
  if (calls_.access(file.c_str(), W_OK) != 0) return {hostFailure(HostStep::Open), 0};
  if (calls_.access(place.folderPath().c_str(), W_OK | X_OK) != 0) return {hostFailure(HostStep::Open), 0};
  OpenHandle& open = handles_[handle];
  open = OpenHandle{HandleUse::Replacing, drive, -1};
  // The new contents go into the folder the walk reached, held open until
  // the handle is closed, and take the place of the file at the end of the
  // links: the links stay as they are.
  open.target = place.path();
  open.likeness = {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid, file};
  open.replaced = info;
  open.place = std::move(place);
  return {DosStatus::success(), handle};
}

// A file made as 3Ch makes it: this user's, with the usual permission bits
// that the process's umask leaves, and the group the folder gives it.
DosResult<DosHandle> HostDosFiles::openForMaking(DosHandle handle, char drive, HostPlace place) {
  if (calls_.access(place.folderPath().c_str(), W_OK | X_OK) != 0) return {hostFailure(HostStep::Create), 0};
  // The only way to read the umask is to set it; this process has one thread
  // that makes files.
  mode_t mask = ::umask(0);
  ::umask(mask);
  OpenHandle& open = handles_[handle];
  open = OpenHandle{HandleUse::Replacing, drive, -1};
  open.target = place.path();
  open.likeness = {static_cast<mode_t>(0666 & ~mask), NewFile::keepOwner, NewFile::keepGroup, {}};
  open.place = std::move(place);
  return {DosStatus::success(), handle};
}

DosResult<DosHandle> HostDosFiles::replaceFile(std::string_view dosPath) {
  DosResult<DosHandle> handle = freeHandle();
  if (!handle.ok()) return handle;
  DosResult<ResolvedPath> path = resolveDosPath(machine_, dosPath, calls_);
  if (!path.ok()) return {path.status, 0};
  DosResult<DosHandle> opened = replaceAt(handle.value, path.value);
  // Another program may have put a new file in the place of the one found
  // before it could be looked at; some file systems then answer for the
  // one found with nothing (see missed_renames.h): there it is found again.
  if (opened.status.error != DosError::FileNotFound) return opened;
  HostDescriptor folder(::open(path.value.hostPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return opened;
  lookAgainWhereRenamesCanBeMissed(calls_, folder.get(), [&] {
    opened = replaceAt(handle.value, path.value);
    return opened.status.error != DosError::FileNotFound;
  });
  return opened;
}

DosResult<DosHandle> HostDosFiles::replaceAt(DosHandle handle, const ResolvedPath& path) {
  HostPlace place = HostPlace::find(path.hostPath, LastLink::Followed);
  if (!place.ok()) return {dosStatusFromHostError(place.error(), HostStep::Open), 0};
  if (!place.exists() && !place.reachedThroughLink()) return openForMaking(handle, path.drive, std::move(place));
  return openForReplacing(handle, path.drive, std::move(place));
}

DosResult<DosHandle> HostDosFiles::createFile(std::string_view dosPath) {
  DosResult<DosHandle> handle = freeHandle();
  if (!handle.ok()) return handle;
  DosResult<ResolvedPath> path = resolveDosPath(machine_, dosPath, calls_);
  if (!path.ok()) return {path.status, 0};
  HostPlace place = HostPlace::find(path.value.hostPath, LastLink::Followed);
  if (!place.ok()) return {dosStatusFromHostError(place.error(), HostStep::Create), 0};
  struct stat info {};
  if (place.exists() && calls_.stat(place.entryPath().c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return {refused(DosError::AccessDenied), 0};
  }
  int fd = calls_.open(place.path().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) return {hostFailure(HostStep::Create), 0};
  handles_[handle.value] = OpenHandle{HandleUse::Direct, path.value.drive, fd};
  return {DosStatus::success(), handle.value};
}

DosResult<std::size_t> HostDosFiles::readFile(DosHandle handle, std::span<std::uint8_t> buffer) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->use == HandleUse::Replacing) return {refused(DosError::AccessDenied), 0};
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t count = calls_.read(open->descriptor(), buffer.data() + done, buffer.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {hostFailure(HostStep::Transfer), done};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {DosStatus::success(), done};
}

DosResult<std::size_t> HostDosFiles::writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->use == HandleUse::Reading) return {refused(DosError::AccessDenied), 0};
  if (int error = makeNewContents(*open); error != 0) {
    // No room even for the new file's entry: nothing of the bytes fits.
    if (diskIsFull(error) && !bytes.empty()) return {DosStatus::success(), 0};
    return {dosStatusFromHostError(error, HostStep::Create), 0};
  }
  if (bytes.empty()) {
    const int fd = open->descriptor();
    off_t position = calls_.lseek(fd, 0, SEEK_CUR);
    if (position < 0 || calls_.ftruncate(fd, position) != 0) return {hostFailure(HostStep::Transfer), 0};
    return {DosStatus::success(), 0};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = calls_.write(open->descriptor(), bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && diskIsFull(errno)) break;
    if (count < 0) return {hostFailure(HostStep::Transfer), done};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {DosStatus::success(), done};
}

// The new file of a write handle, made by its first write.
int HostDosFiles::makeNewContents(OpenHandle& open) {
  if (open.use == HandleUse::Replacing && !open.newFile.made()) {
    if (int error = open.newFile.make(calls_, open.target, open.likeness); error != 0) return error;
  }
  open.written = true;
  return 0;
}

DosResult<CopyProgress> HostDosFiles::copyData(DosHandle from, DosHandle to, std::size_t most) {
  OpenHandle* source = handleInUse(from);
  OpenHandle* target = handleInUse(to);
  if (source == nullptr) return {refused(DosError::InvalidHandle), CopyProgress::ReadFailed};
  if (target == nullptr) return {refused(DosError::InvalidHandle), CopyProgress::WriteFailed};
  if (source->use != HandleUse::Reading) return {refused(DosError::AccessDenied), CopyProgress::ReadFailed};
  if (target->use == HandleUse::Reading || (target->written && !target->copy)) {
    return {refused(DosError::AccessDenied), CopyProgress::WriteFailed};
  }
  if (!target->copy) {
    DosResult<CopyProgress> started = startCopy(*source, *target);
    if (!started.ok() || started.value == CopyProgress::DiskFull) return started;
  }
  std::int64_t moved = target->copy->next(most);
  if (moved < 0 && diskIsFull(errno)) return {DosStatus::success(), CopyProgress::DiskFull};
  if (moved < 0) {
    const bool reading = target->copy->failedSide() == DataCopy::Side::Reading;
    return {hostFailure(HostStep::Transfer), reading ? CopyProgress::ReadFailed : CopyProgress::WriteFailed};
  }
  return {DosStatus::success(), moved == 0 ? CopyProgress::Complete : CopyProgress::Copied};
}

// The room is judged before anything is written: a copy that cannot fit
// leaves the disk as it found it, and a sparse source is judged by its data
// alone, as that is all the copy writes.
DosResult<CopyProgress> HostDosFiles::startCopy(const OpenHandle& source, OpenHandle& target) {
  const std::int64_t data = DataCopy(calls_, source.fd, -1).dataBytes();
  if (data < 0) return {hostFailure(HostStep::Transfer), CopyProgress::ReadFailed};
  const int disk = target.use == HandleUse::Replacing ? target.place.folder() : target.fd;
  if (roomForData(calls_, disk, static_cast<std::uint64_t>(data)) != 0) {
    return {DosStatus::success(), CopyProgress::DiskFull};
  }
  letGoOfReplacedContents(target);
  if (int error = makeNewContents(target); error != 0) {
    if (diskIsFull(error)) return {DosStatus::success(), CopyProgress::DiskFull};
    return {dosStatusFromHostError(error, HostStep::Create), CopyProgress::WriteFailed};
  }
  target.copy = std::make_unique<DataCopy>(calls_, source.fd, target.descriptor());
  return {DosStatus::success(), CopyProgress::Copied};
}

// The contents a copy replaces stay on the disk until the new file takes
// their name, but the kernel need not keep them in memory meanwhile: what
// it holds of a large old file is let go before the copy fills memory
// with the new one, as a copy onto the file itself (cp) frees it by
// cutting the file. Else a large picture takes twice its size in memory for
// a moment, which a machine short of memory pays for in reclaiming, and a
// virtual one, whose free memory its host takes back, in fetching fresh
// memory for every page (a 2 GB COPY took five times as long there).
// Nothing of the old file changes, and a copy given up leaves it whole.
void HostDosFiles::letGoOfReplacedContents(const OpenHandle& target) {
  if (target.use != HandleUse::Replacing || target.replaced.st_size < largeReplacedFile) return;
  const std::string file = target.place.entryPath();
  if (file.empty()) return;
  // The file's own descriptor path leads to the file itself; a real path
  // where /proc is not there must not lead on through a link put there.
  const int followed = file.starts_with("/proc/self/fd/") ? 0 : O_NOFOLLOW;
  int fd = calls_.open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | followed, 0);
  if (fd < 0) return;
  struct stat opened {};
  // Only the very file that was found: whatever has its name by now is
  // none of the copy's business.
  if (calls_.fstat(fd, &opened) == 0 && opened.st_dev == target.replaced.st_dev &&
      opened.st_ino == target.replaced.st_ino) {
    calls_.fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  calls_.close(fd);
}

DosResult<std::uint32_t> HostDosFiles::seekToEnd(DosHandle handle) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->descriptor() < 0) return {DosStatus::success(), 0};  // nothing written yet
  off_t end = calls_.lseek(open->descriptor(), 0, SEEK_END);
  if (end < 0) return {hostFailure(HostStep::Transfer), 0};
  // A DOS file pointer has 32 bits.
  if (static_cast<std::uint64_t>(end) > std::numeric_limits<std::uint32_t>::max()) {
    return {refused(DosError::AccessDenied), 0};
  }
  return {DosStatus::success(), static_cast<std::uint32_t>(end)};
}

DosStatus HostDosFiles::closeFile(DosHandle handle) {
  OpenHandle* inUse = handleInUse(handle);
  if (inUse == nullptr) return refused(DosError::InvalidHandle);
  // The handle is free whatever closing gives.
  OpenHandle open = std::exchange(*inUse, OpenHandle{});
  if (open.use == HandleUse::Replacing) {
    if (!open.newFile.made()) return DosStatus::success();
    return open.newFile.putInPlace(withdrawn_);
  }
  // Linux frees the descriptor even when close reports EINTR.
  if (calls_.close(open.fd) != 0 && errno != EINTR) return hostFailure(HostStep::Close);
  return DosStatus::success();
}

DosResult<std::uint16_t> HostDosFiles::deviceInformation(DosHandle handle) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  // A disk file: the drive number (0 for A:) and bit 6 while nothing has
  // been written through the handle.
  auto information = static_cast<std::uint16_t>((open->drive - 'A') & 0x3F);
  if (!open->written) information |= 0x0040;
  return {DosStatus::success(), information};
}

void HostDosFiles::abandonFile(DosHandle handle) {
  OpenHandle* inUse = handleInUse(handle);
  if (inUse == nullptr) return;
  OpenHandle open = std::exchange(*inUse, OpenHandle{});
  if (open.use == HandleUse::Replacing) {
    open.newFile.discard();
    return;
  }
  calls_.close(open.fd);
}

}  // namespace kavelo
