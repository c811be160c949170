// SPDX-License-Identifier: MIT
#pragma once
// The error number a piece of code ends the run with, 0 when it does not.

#include "system/runtime_error.h"

namespace kavelo::testing {

template <typename Action>
int runtimeErrorOf(Action&& action) {
  try {
    action();
  } catch (const RunEnd& end) {
    return end.messageNumber() - runtimeErrorGroup;
  }
  return 0;
}

}  // namespace kavelo::testing
