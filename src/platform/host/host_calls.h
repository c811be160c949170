// SPDX-License-Identifier: MIT
#pragma once
// The host system calls that the file services make, behind one seam.

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>

#include "platform/dos/dos_status.h"
#include "platform/host/host_errors.h"

namespace kavelo {

// The host system calls that the file services make, one to one, so that a
// test can make one of them fail where the host cannot be made to. Each
// returns as the call does: -1 with errno set on failure.
class HostCalls {
 public:
  virtual ~HostCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  // mkostemp with O_CLOEXEC.
  virtual int makeUniqueFile(char* pathTemplate);
  virtual ssize_t read(int fd, void* buffer, std::size_t count);
  virtual ssize_t write(int fd, const void* bytes, std::size_t count);
  virtual off_t lseek(int fd, off_t offset, int whence);
  // copy_file_range and sendfile, as they are.
  virtual ssize_t copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count);
  virtual ssize_t sendFile(int to, int from, off_t* fromAt, std::size_t count);
  virtual int ftruncate(int fd, off_t length);
  // posix_fadvise, which gives the error number itself (0 for none).
  virtual int fadvise(int fd, off_t offset, off_t length, int advice);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int stat(const char* path, struct stat* info);
  virtual int fstat(int fd, struct stat* info);
  virtual int fstatvfs(int fd, struct statvfs* info);
  virtual int fstatfs(int fd, struct statfs* info);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  // faccessat with the effective ids.
  virtual int access(const char* path, int mode);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  // linkat of a descriptor's file (one opened with O_TMPFILE) to a new name.
  virtual int linkDescriptor(int fd, const char* path);

  // The calls of the host as they are.
  static HostCalls& real();
};

// The host error of the call that just failed (errno) as DOS answers it.
DosStatus hostFailure(HostStep step);

// Writes a folder out to the disk, so that a rename in it lasts. A file
// system that cannot sync a folder is no failure: the rename stands.
DosStatus syncFolder(HostCalls& calls, const std::filesystem::path& folder);

}  // namespace kavelo
