// SPDX-License-Identifier: MIT
// Device failures as the run reports them: what the host says, what DOS
// would have said, and the run-time error that ends the run.

#include "system/device_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/host/host_errors.h"
#include "support/run_errors.h"

namespace kavelo {
namespace {

using testing::runtimeErrorOf;

// Checks the two steps that turn a device failure into a run-time error number. The first table
// takes the whole path: a host errno becomes a DosStatus, and raiseTransferError raises the error
// that runtimeErrorOf catches. The second table builds the DosStatus directly and asks
// criticalErrorNumber, which reaches conditions the errno table has no row for, such as a printer
// out of paper. Both tables compare only the final error number.
TEST(DeviceErrorsTest, HostFailuresGiveTheErrorOfTheirDeviceFailure) {
  struct Case {
    const char* name;
    int hostError;
    int error;
  };
  const std::vector<Case> cases = {
      {"read-only file system: a write-protected disk", EROFS, PermissionDenied},
      {"input/output error", EIO, DeviceIoError},
      {"no medium in the drive", ENOMEDIUM, DiskNotReady},
      {"wrong medium", EMEDIUMTYPE, DiskMediaError},
      {"no such device", ENODEV, DeviceUnavailable},
      {"no such device or address", ENXIO, DeviceUnavailable},
      {"file busy: a sharing violation", ETXTBSY, PermissionDenied},
      {"device busy: a sharing violation", EBUSY, PermissionDenied},
      {"a plain refusal", EACCES, PathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These failures must give the same error whether they show up while data moves or only when
    // the file is closed.
    for (HostStep step : {HostStep::Transfer, HostStep::Close}) {
      DosStatus status = dosStatusFromHostError(c.hostError, step);
      EXPECT_EQ(runtimeErrorOf([&] { raiseTransferError(status); }), c.error);
    }
  }
}

TEST(DeviceErrorsTest, CriticalErrorsFollowTheFirstMatchingRow) {
  struct Case {
    const char* name;
    DosStatus status;
    int error;
  };
  // The status carries two causes at once. A write fault alone gives DeviceFault, as a later row
  // shows, so PermissionDenied here proves that the extended error is looked at first.
  DosStatus sharedAndFaulty = DosStatus::criticalError(CriticalError::WriteFault);
  sharedAndFaulty.extendedError = DosError::LockViolation;
  // The same critical error can mean different things by device kind: not ready is DeviceTimeout
  // on a character device but DiskNotReady on a disk. Rows that name no kind rely on the default,
  // which the disk rows show to be treated as a disk.
  const std::vector<Case> cases = {
      {"a lock violation comes before the fault", sharedAndFaulty, PermissionDenied},
      {"write-protected", DosStatus::criticalError(CriticalError::WriteProtected), PermissionDenied},
      {"unknown unit", DosStatus::criticalError(CriticalError::UnknownUnit), DeviceUnavailable},
      {"out of paper", DosStatus::criticalError(CriticalError::OutOfPaper, DeviceKind::Character), OutOfPaper},
      {"write fault", DosStatus::criticalError(CriticalError::WriteFault), DeviceFault},
      {"not ready, a character device", DosStatus::criticalError(CriticalError::NotReady, DeviceKind::Character),
       DeviceTimeout},
      {"not ready, a disk", DosStatus::criticalError(CriticalError::NotReady), DiskNotReady},
      {"unknown media, a disk", DosStatus::criticalError(CriticalError::UnknownMedia), DiskMediaError},
      {"unknown media, a character device",
       DosStatus::criticalError(CriticalError::UnknownMedia, DeviceKind::Character), DeviceIoError},
      {"a data error", DosStatus::criticalError(CriticalError::CrcError), DeviceIoError},
      {"general failure", DosStatus::criticalError(CriticalError::GeneralFailure), DeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This function returns the number instead of raising it, so no catching is needed.
    EXPECT_EQ(criticalErrorNumber(c.status), c.error);
  }
}

}  // namespace
}  // namespace kavelo
