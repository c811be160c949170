// SPDX-License-Identifier: MIT
#include "platform/machine/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/host/host_calls.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"

namespace kavelo {

namespace {

// Who may hold the lock: those who may change the machine's files, that
// is, who may write in the machine folder. A lock needs only a descriptor
// of the file, so the file is readable by exactly them: its owner, the
// folder's group where the group may write there, and everyone where
// everyone may.
mode_t lockFileMode(int madeIn) {
  struct stat folder {};
  mode_t mode = 0600;
  if (::fstat(madeIn, &folder) != 0) return mode;
  if ((folder.st_mode & S_IWGRP) != 0) mode |= 0040;
  if ((folder.st_mode & S_IWOTH) != 0) mode |= 0004;
  return mode;
}

// Opens the lock file, making it the first time, readable as above
// whatever this process's umask. A lock needs no write access to the file
// (but on file systems that lock as NFS does), so a lock file that another
// user made, and this one may not write, is opened for reading only: it
// never keeps a user who may change the state from changing it.
int openLockFile(const MachineFolder& machine) {
  const std::filesystem::path lockFile = machine.stateLockFile();
  const char* path = lockFile.c_str();
  // Made with its mode at once, the umask set aside for the call (this
  // process has one thread that makes files): a user who may change the
  // state never meets it, made by another at that moment, still closed.
  HostPlace folder = HostPlace::find(lockFile, LastLink::Kept);
  const mode_t mode = folder.ok() ? lockFileMode(folder.folder()) : 0600;
  const mode_t mask = ::umask(0);
  int fd = openThroughTrustedLinks(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  ::umask(mask);
  if (fd >= 0 || errno != EEXIST) return fd;
  fd = openThroughTrustedLinks(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0 || errno != EACCES) return fd;
  return openThroughTrustedLinks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// How long a change waits for another program's lock. A change holds it
// for a few milliseconds; one held this long is held on purpose, by a
// program that is not one of the machine's own or is hung.
constexpr auto lockWaitBound = std::chrono::seconds(3);

void wakeTheWait(int) {}

}  // namespace

// The wait is the kernel's own (a blocked flock, which /proc/locks shows),
// cut off by a timer whose signal is caught, without SA_RESTART, for the
// wait alone.
int waitForMachineLock(int fd, int operation) {
  if (::flock(fd, operation | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return errno;
  struct sigaction wake {};
  struct sigaction before {};
  wake.sa_handler = wakeTheWait;
  sigemptyset(&wake.sa_mask);
  if (::sigaction(SIGALRM, &wake, &before) != 0) return errno;
  const auto start = std::chrono::steady_clock::now();
  itimerval bound{};
  bound.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(lockWaitBound).count();
  itimerval previous{};
  ::setitimer(ITIMER_REAL, &bound, &previous);
  int result = ::flock(fd, operation) == 0 ? 0 : errno;
  ::setitimer(ITIMER_REAL, &previous, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  if (result == EINTR && std::chrono::steady_clock::now() - start >= lockWaitBound) return EWOULDBLOCK;
  return result;
}

MachineLock::MachineLock(const MachineFolder& machine) {
  fd_ = openLockFile(machine);
  if (fd_ < 0) {
    status_ = hostFailure(HostStep::Create);
    return;
  }
  const int error = waitForMachineLock(fd_, LOCK_EX);
  if (error == EWOULDBLOCK) {
    std::fprintf(stderr, "%s: %s stayed locked by another program: the state was not changed\n",
                 program_invocation_short_name, machine.stateLockFile().c_str());
    status_ = DosStatus::failed(DosError::AccessDenied);
    status_.extendedError = DosError::LockViolation;
    return;
  }
  if (error != 0) status_ = dosStatusFromHostError(error, HostStep::Open);
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace kavelo
