// SPDX-License-Identifier: MIT
#include "system/device_errors.h"

#include "system/runtime_error.h"

namespace kavelo {

bool isSharingFailure(const DosStatus& status) {
  return status.extendedError == DosError::SharingViolation ||
         status.extendedError == DosError::LockViolation;
}

// The sharing test comes before the switch, so a sharing or lock violation gives error 70 whatever
// its critical code is. A code with no case of its own ends as error 57.
int criticalErrorNumber(const DosStatus& status) {
  // The first matching row wins.
  if (isSharingFailure(status)) return PermissionDenied;
  switch (status.critical) {
    case CriticalError::WriteProtected:
      return PermissionDenied;
    case CriticalError::UnknownUnit:
      return DeviceUnavailable;
    case CriticalError::OutOfPaper:
      return OutOfPaper;
    case CriticalError::WriteFault:
      return DeviceFault;
    case CriticalError::NotReady:
      // The same NotReady code gives 24 on a character device and 71 on any other kind.
      return status.device == DeviceKind::Character ? DeviceTimeout : DiskNotReady;
    case CriticalError::UnknownMedia:
      if (status.device == DeviceKind::Disk) return DiskMediaError;
      return DeviceIoError;
    default:
      return DeviceIoError;
  }
}

void raiseTransferError(const DosStatus& status) {
  // raiseError throws, so the line below is reached only for a failure that is not critical.
  if (status.isCritical()) raiseError(criticalErrorNumber(status));
  raiseError(isSharingFailure(status) ? PermissionDenied : PathFileAccessError);
}

}  // namespace kavelo
