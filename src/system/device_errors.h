// SPDX-License-Identifier: MIT
#pragma once
// How DOS failures become run-time errors: the critical-error mapping of
// device failures, and the sharing test that several file errors share.

#include "platform/dos/dos_status.h"

namespace kavelo {

// A sharing or lock violation, as Get Extended Error reports it.
bool isSharingFailure(const DosStatus& status);

// The run-time error for a failure that DOS sent to the critical-error
// handler (status.isCritical()).
int criticalErrorNumber(const DosStatus& status);

// Raises the error for a refused read, write or close: the critical error's
// own number, "Permission denied" for a sharing failure, else
// "Path/File access error".
[[noreturn]] void raiseTransferError(const DosStatus& status);

}  // namespace kavelo
