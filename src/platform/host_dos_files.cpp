/*
 * Serves DOS file calls from a table of handles, each backed by a host descriptor, with host
 * failures turned into DOS statuses. Opening resolves the DOS path, checks the file and fills a
 * free table entry; reading, writing and seeking then work through that entry. A handle opened for
 * writing gathers its contents in a separate file, which closing renames over the target and
 * abandoning deletes. Created files are instead changed in place from the start. System calls on
 * descriptors and paths go through the HostCalls object, which must outlive the table because the
 * destructor still uses it.
 */
#include "platform/host_dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/machine_state.h"

namespace kavelo {

namespace {

DosStatus refused(DosError error) { return DosStatus::failed(error); }

// No space, quota used up and file size limit reached count alike: writeFile answers each with a
// short count, not an error.
bool diskIsFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string folderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

int HostCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostCalls::makeUniqueFile(char* pathTemplate) { return ::mkostemp(pathTemplate, O_CLOEXEC); }
ssize_t HostCalls::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t HostCalls::write(int fd, const void* bytes, std::size_t count) { return ::write(fd, bytes, count); }
off_t HostCalls::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int HostCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int HostCalls::fsync(int fd) { return ::fsync(fd); }
int HostCalls::close(int fd) { return ::close(fd); }
int HostCalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int HostCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int HostCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int HostCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
// Plain access would judge by the real ids, while opening and renaming go by the effective ones.
int HostCalls::access(const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }
int HostCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int HostCalls::unlink(const char* path) { return ::unlink(path); }

// Made on first use and shared from then on; it holds no data of its own.
HostCalls& HostCalls::real() {
  static HostCalls calls;
  return calls;
}

// Reads errno, so it must run before any cleanup call that could overwrite it.
DosStatus hostFailure(HostStep step) { return dosStatusFromHostError(errno, step); }

DosStatus syncFolder(HostCalls& calls, const std::filesystem::path& folder) {
  int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return hostFailure(HostStep::Close);
  int result = calls.fsync(fd);
  // Kept before close, which may set errno itself.
  int error = errno;
  calls.close(fd);
  // A file system that cannot sync a folder says EINVAL; the rename stands.
  if (result != 0 && error != EINVAL) return dosStatusFromHostError(error, HostStep::Close);
  return DosStatus::success();
}

HostDosFiles::HostDosFiles(MachineFolder machine, HostCalls& calls) : machine_(std::move(machine)), calls_(calls) {}

HostDosFiles::~HostDosFiles() {
  for (std::size_t handle = firstFileHandle; handle < handles_.size(); ++handle) {
    abandonFile(static_cast<DosHandle>(handle));
  }
}

// Finds the lowest free handle but does not reserve it. The entry stays free until an open fills
// it in, so an open that fails midway has nothing to give back.
DosResult<DosHandle> HostDosFiles::freeHandle() const {
  for (std::size_t handle = firstFileHandle; handle < handles_.size(); ++handle) {
    if (handles_[handle].use == HandleUse::Free) return {DosStatus::success(), static_cast<DosHandle>(handle)};
  }
  return {refused(DosError::TooManyOpenFiles), 0};
}

// Gives null for the standard devices (0 to 4), for numbers past the table and for free entries,
// so callers need only the one test.
HostDosFiles::OpenHandle* HostDosFiles::handleInUse(DosHandle handle) {
  if (handle < firstFileHandle || handle >= handles_.size()) return nullptr;
  OpenHandle& open = handles_[handle];
  return open.use == HandleUse::Free ? nullptr : &open;
}

// The handle is looked for first, so a full table answers TooManyOpenFiles even when the path is
// bad too. An access other than plain reading or writing is refused before the path is resolved.
DosResult<DosHandle> HostDosFiles::openFile(std::string_view dosPath, OpenAccess access) {
  DosResult<DosHandle> handle = freeHandle();
  if (!handle.ok()) return handle;
  if (access != OpenAccess::Read && access != OpenAccess::Write) return {refused(DosError::InvalidAccess), 0};
  DosResult<ResolvedPath> path = resolveDosPath(machine_, MachineState::load(machine_), dosPath);
  if (!path.ok()) return {path.status, 0};
  if (access == OpenAccess::Read) return openForReading(handle.value, path.value.drive, path.value.hostPath.native());
  return openForReplacing(handle.value, path.value.drive, path.value.hostPath.native());
}

DosResult<DosHandle> HostDosFiles::openForReading(DosHandle handle, char drive, const std::string& hostPath) {
  // Non-blocking, so that a FIFO someone left in the folder cannot hang the
  // open; it is refused below like every other thing that is not a file.
  int fd = calls_.open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return {hostFailure(HostStep::Open), 0};
  struct stat info {};
  // Asks about the open descriptor and not the path, so the file checked is the very one that will
  // be read.
  if (calls_.fstat(fd, &info) != 0) {
    // The status is taken before close can change errno.
    DosStatus status = hostFailure(HostStep::Open);
    calls_.close(fd);
    return {status, 0};
  }
  if (!S_ISREG(info.st_mode)) {
    calls_.close(fd);
    return {refused(DosError::AccessDenied), 0};
  }
  handles_[handle] = OpenHandle{HandleUse::Reading, drive, fd};
  return {DosStatus::success(), handle};
}

// Only checks and remembers the target; nothing on the disk changes here. Refusing now what can be
// foreseen spares the program from writing everything and failing at the close.
DosResult<DosHandle> HostDosFiles::openForReplacing(DosHandle handle, char drive, const std::string& hostPath) {
  struct stat info {};
  if (calls_.stat(hostPath.c_str(), &info) != 0) return {hostFailure(HostStep::Open), 0};
  if (!S_ISREG(info.st_mode)) return {refused(DosError::AccessDenied), 0};
  // The read-only attribute: the kernel lets the superuser write such a
  // file, DOS lets nobody.
  if ((info.st_mode & S_IWUSR) == 0) return {refused(DosError::AccessDenied), 0};
  std::error_code linkError;
  // Follows symbolic links to the real file, since renaming over the link's own path would replace
  // the link.
  std::filesystem::path target = std::filesystem::canonical(hostPath, linkError);
  if (linkError) return {dosStatusFromHostError(linkError.value(), HostStep::Open), 0};
  // Both the file and its folder must take the change that closing makes.
  if (calls_.access(target.c_str(), W_OK) != 0) return {hostFailure(HostStep::Open), 0};
  if (calls_.access(target.parent_path().c_str(), W_OK | X_OK) != 0) return {hostFailure(HostStep::Open), 0};
  OpenHandle& open = handles_[handle];
  // Descriptor -1 marks that no new file exists yet; writeFile makes one when it sees this.
  open = OpenHandle{HandleUse::Replacing, drive, -1};
  open.target = target.string();
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  open.mode = static_cast<mode_t>(info.st_mode & 07777);
  open.owner = info.st_uid;
  open.group = info.st_gid;
  return {DosStatus::success(), handle};
}

// Unlike openForReplacing, this empties an existing file at once, and abandoning the handle does
// not bring the old contents back. When stat fails for whatever reason, the open below decides and
// supplies the error.
DosResult<DosHandle> HostDosFiles::createFile(std::string_view dosPath) {
  DosResult<DosHandle> handle = freeHandle();
  if (!handle.ok()) return handle;
  DosResult<ResolvedPath> path = resolveDosPath(machine_, MachineState::load(machine_), dosPath);
  if (!path.ok()) return {path.status, 0};
  const std::string& hostPath = path.value.hostPath.native();
  struct stat info {};
  if (calls_.stat(hostPath.c_str(), &info) == 0) {
    // Must come before the open, whose O_TRUNC would already have emptied the file.
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return {refused(DosError::AccessDenied), 0};
  }
  int fd = calls_.open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return {hostFailure(HostStep::Create), 0};
  handles_[handle.value] = OpenHandle{HandleUse::Direct, path.value.drive, fd};
  return {DosStatus::success(), handle.value};
}

DosResult<std::size_t> HostDosFiles::readFile(DosHandle handle, std::span<std::uint8_t> buffer) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->use == HandleUse::Replacing) return {refused(DosError::AccessDenied), 0};
  std::size_t done = 0;
  // Host reads may come up short, so it goes on until the buffer is full or the file ends. A count
  // below the buffer's size with success therefore means end of file, and 0 for a non-empty buffer
  // means nothing was left.
  while (done < buffer.size()) {
    ssize_t count = calls_.read(open->fd, buffer.data() + done, buffer.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {hostFailure(HostStep::Transfer), done};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {DosStatus::success(), done};
}

int HostDosFiles::makeNewFile(OpenHandle& open) {
  // In the target's own folder, so that the later rename stays within one file system. The call
  // below overwrites the six X's in place, leaving the real path in the string.
  std::string name = folderOf(open.target) + "/.kavelo-XXXXXX";
  int fd = calls_.makeUniqueFile(name.data());
  if (fd < 0) return errno;
  open.fd = fd;
  open.newFile = name;
  // Owner first: a change of owner may clear set-id bits that the mode then
  // puts back. Only the superuser can give a file away; others keep theirs.
  struct stat info {};
  if (calls_.fstat(fd, &info) == 0 && (info.st_uid != open.owner || info.st_gid != open.group)) {
    calls_.fchown(fd, open.owner, open.group);
  }
  if (calls_.fchmod(fd, open.mode) != 0) {
    // Saved because discarding makes calls that may change errno. The entry is then back to having
    // no new file, so a later write tries again.
    int error = errno;
    discardNewFile(open);
    return error;
  }
  return 0;
}

// A full disk is no error here: the status is success and the count falls short. If 200 of 512
// bytes fit, the first write takes 200, the next fails with ENOSPC and the answer is success with
// 200, so callers must compare counts.
DosResult<std::size_t> HostDosFiles::writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->use == HandleUse::Reading) return {refused(DosError::AccessDenied), 0};
  if (open->use == HandleUse::Replacing && open->fd < 0) {
    int error = makeNewFile(*open);
    // No room even for the new file's entry: nothing of the bytes fits.
    if (error != 0 && diskIsFull(error) && !bytes.empty()) return {DosStatus::success(), 0};
    if (error != 0) return {dosStatusFromHostError(error, HostStep::Create), 0};
  }
  // Set before the outcome is known, so even a write that fits nothing clears bit 6 in
  // deviceInformation.
  open->written = true;
  if (bytes.empty()) {
    // A zero-byte write makes the current position the file's length, as DOS does.
    off_t position = calls_.lseek(open->fd, 0, SEEK_CUR);
    if (position < 0 || calls_.ftruncate(open->fd, position) != 0) return {hostFailure(HostStep::Transfer), 0};
    return {DosStatus::success(), 0};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = calls_.write(open->fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && diskIsFull(errno)) break;
    if (count < 0) return {hostFailure(HostStep::Transfer), done};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {DosStatus::success(), done};
}

DosResult<std::uint32_t> HostDosFiles::seekToEnd(DosHandle handle) {
  OpenHandle* open = handleInUse(handle);
  if (open == nullptr) return {refused(DosError::InvalidHandle), 0};
  if (open->fd < 0) return {DosStatus::success(), 0};  // nothing written yet
  // This moves the file position as well, so the next write appends.
  off_t end = calls_.lseek(open->fd, 0, SEEK_END);
  if (end < 0) return {hostFailure(HostStep::Transfer), 0};
  // A DOS file pointer has 32 bits.
  if (static_cast<std::uint64_t>(end) > std::numeric_limits<std::uint32_t>::max()) {
    return {refused(DosError::AccessDenied), 0};
  }
  return {DosStatus::success(), static_cast<std::uint32_t>(end)};
}

// Takes an entry already removed from the table. The order matters: contents are synced before the
// rename, so that after a crash the target's name does not stand for data that never reached the
// disk.
DosStatus HostDosFiles::putInPlace(OpenHandle& open) {
  if (calls_.fsync(open.fd) != 0) {
    DosStatus status = hostFailure(HostStep::Close);
    discardNewFile(open);
    return status;
  }
  // The entry gives up the descriptor first, so that discarding after a failed close does not
  // close the number twice.
  int fd = std::exchange(open.fd, -1);
  if (calls_.close(fd) != 0 && errno != EINTR) {
    DosStatus status = hostFailure(HostStep::Close);
    discardNewFile(open);
    return status;
  }
  if (calls_.rename(open.newFile.c_str(), open.target.c_str()) != 0) {
    DosStatus status = hostFailure(HostStep::Close);
    discardNewFile(open);
    return status;
  }
  // The name is gone after the rename; clearing it keeps a later discard from unlinking that path.
  open.newFile.clear();
  // The new contents are in place now; a failure from here on means only
  // that the folder may not be on the disk yet.
  return syncFolder(calls_, folderOf(open.target));
}

// Works at any stage, with or without a descriptor or a name, and leaves both cleared, so a second
// call does nothing.
void HostDosFiles::discardNewFile(OpenHandle& open) {
  if (open.fd >= 0) calls_.close(std::exchange(open.fd, -1));
  if (!open.newFile.empty()) calls_.unlink(open.newFile.c_str());
  open.newFile.clear();
}

DosStatus HostDosFiles::closeFile(DosHandle handle) {
  OpenHandle* inUse = handleInUse(handle);
  if (inUse == nullptr) return refused(DosError::InvalidHandle);
  // The handle is free whatever closing gives.
  OpenHandle open = std::exchange(*inUse, OpenHandle{});
  if (open.use == HandleUse::Replacing) {
    // Never written to, so there is no new file and the target keeps its old contents.
    if (open.fd < 0) return DosStatus::success();
    return putInPlace(open);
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
  // A file on C: gives 0x42 before the first write and 0x02 after it.
  if (!open->written) information |= 0x0040;
  return {DosStatus::success(), information};
}

// Frees the handle without reporting anything. For a replacement the new file is deleted and the
// target stays untouched; a created file remains with whatever was written to it.
void HostDosFiles::abandonFile(DosHandle handle) {
  OpenHandle* inUse = handleInUse(handle);
  if (inUse == nullptr) return;
  OpenHandle open = std::exchange(*inUse, OpenHandle{});
  if (open.use == HandleUse::Replacing) {
    discardNewFile(open);
    return;
  }
  calls_.close(open.fd);
}

}  // namespace kavelo
