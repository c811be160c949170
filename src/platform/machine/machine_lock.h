// SPDX-License-Identifier: MIT
#pragma once
// The lock that keeps the changes of the machine's own files in order: an
// exclusive flock on "state.lock" of the machine folder, held for the
// lifetime of a MachineLock. Whoever reads, changes and writes back the
// state, or makes the list again from the pictures, holds it, so two such
// changes never cross and neither is lost.

#include "platform/dos/dos_status.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

// Waits for the lock on an open lock file (`operation`: LOCK_EX or LOCK_SH)
// up to a bound of a few seconds: 0, EWOULDBLOCK at the bound, or EINTR
// when a signal ends the wait, so that no lock another user holds keeps a
// program waiting for good.
int waitForMachineLock(int fd, int operation);

class MachineLock {
 public:
  // Waits for the lock. A signal that ends the program ends the wait too:
  // the change is not made. A lock held past a bound of a few seconds gives
  // up with the error of a locked file, and one line on standard error says
  // which lock it was.
  explicit MachineLock(const MachineFolder& machine);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  // Success once the lock is held; otherwise why it could not be had.
  const DosStatus& status() const { return status_; }

 private:
  int fd_ = -1;
  DosStatus status_;
};

}  // namespace kavelo
