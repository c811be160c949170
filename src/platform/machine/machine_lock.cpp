// SPDX-License-Identifier: MIT
#include "platform/machine/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_calls.h"
#include "platform/host/host_walk.h"

namespace kavelo {

namespace {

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

}  // namespace

MachineLock::MachineLock(const MachineFolder& machine) {
  fd_ = openLockFile(machine);
  if (fd_ < 0) {
    status_ = hostFailure(HostStep::Create);
    return;
  }
  if (::flock(fd_, LOCK_EX) != 0) status_ = hostFailure(HostStep::Open);
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace kavelo
