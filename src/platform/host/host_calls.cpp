// SPDX-License-Identifier: MIT
#include "platform/host/host_calls.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kavelo {

// Hands each operation straight to the system and leaves errno as the call set it. syncFolder
// makes its calls through the HostCalls it is given, so an override takes effect there too.
// hostFailure reads errno, so it has to run before another call can change it.
int HostCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostCalls::makeUniqueFile(char* pathTemplate) { return ::mkostemp(pathTemplate, O_CLOEXEC); }
ssize_t HostCalls::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t HostCalls::write(int fd, const void* bytes, std::size_t count) { return ::write(fd, bytes, count); }
off_t HostCalls::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t HostCalls::copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) {
  return ::copy_file_range(from, fromAt, to, toAt, count, 0);
}
ssize_t HostCalls::sendFile(int to, int from, off_t* fromAt, std::size_t count) {
  return ::sendfile(to, from, fromAt, count);
}
int HostCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int HostCalls::fadvise(int fd, off_t offset, off_t length, int advice) {
  return ::posix_fadvise(fd, offset, length, advice);
}
int HostCalls::fsync(int fd) { return ::fsync(fd); }
int HostCalls::close(int fd) { return ::close(fd); }
int HostCalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int HostCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int HostCalls::fstatvfs(int fd, struct statvfs* info) { return ::fstatvfs(fd, info); }
int HostCalls::fstatfs(int fd, struct statfs* info) { return ::fstatfs(fd, info); }
int HostCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int HostCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
// Plain access() would judge by the real ids, while open() goes by the effective ones.
int HostCalls::access(const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }
int HostCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int HostCalls::unlink(const char* path) { return ::unlink(path); }

int HostCalls::linkDescriptor(int fd, const char* path) {
  // Through /proc, as any user may; AT_EMPTY_PATH needs a privilege.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link: without AT_SYMLINK_FOLLOW the link itself would be the
  // thing linked, not the open file.
  int result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  // ENOENT can mean that /proc is not mounted, or that the folder in `path` is missing. In the
  // second case this try fails as well, and its errno is the one the caller sees.
  if (result != 0 && errno == ENOENT) return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
  return result;
}

HostCalls& HostCalls::real() {
  static HostCalls calls;
  return calls;
}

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

}  // namespace kavelo
