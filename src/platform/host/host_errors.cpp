// SPDX-License-Identifier: MIT
#include "platform/host/host_errors.h"

#include <cerrno>

namespace kavelo {

DosStatus dosStatusFromHostError(int hostError, HostStep step) {
  switch (hostError) {
    case 0:
      return DosStatus::success();
    case ENOENT:
      // Creating never misses the file itself, only a folder on the way.
      return DosStatus::failed(step == HostStep::Create ? DosError::PathNotFound : DosError::FileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosStatus::failed(DosError::PathNotFound);
    case EMFILE:
    case ENFILE:
      return DosStatus::failed(DosError::TooManyOpenFiles);
    case EBADF:
      return DosStatus::failed(DosError::InvalidHandle);
    case ENOMEM:
      return DosStatus::failed(DosError::NotEnoughMemory);
    case ETXTBSY:
    case EBUSY: {
      // Another program holds the file: DOS calls that a sharing violation.
      DosStatus status = DosStatus::failed(DosError::AccessDenied);
      status.extendedError = DosError::SharingViolation;
      return status;
    }
    case EROFS:
      return DosStatus::criticalError(CriticalError::WriteProtected);
    case EIO:
      return DosStatus::criticalError(CriticalError::GeneralFailure);
    case ENXIO:
    case ENODEV:
      // The drive's device is not there at all.
      return DosStatus::criticalError(CriticalError::UnknownUnit);
    case ENOMEDIUM:
      return DosStatus::criticalError(CriticalError::NotReady);
    case EMEDIUMTYPE:
      return DosStatus::criticalError(CriticalError::UnknownMedia);
    case ENOSPC:
    case EDQUOT:
      if (step == HostStep::Create) {
        // A full disk refuses the directory entry: DOS says access denied
        // and tells why through the extended error.
        DosStatus status = DosStatus::failed(DosError::AccessDenied);
        status.extendedError = DosError::CannotMake;
        return status;
      }
      return DosStatus::failed(DosError::AccessDenied);
    default:
      // EACCES, EPERM, EISDIR, EEXIST and whatever else the host
      // refuses with: DOS has one answer for a refusal.
      return DosStatus::failed(DosError::AccessDenied);
  }
}

}  // namespace kavelo
