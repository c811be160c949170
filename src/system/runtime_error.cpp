// SPDX-License-Identifier: MIT
#include "system/runtime_error.h"

namespace kavelo {

void raiseError(int errorNumber) {
  // A number outside 1..255 is no error number; reported as the unprintable
  // one, it can never read as the 0 of a run that went well.
  if (errorNumber < 1 || errorNumber > 255) errorNumber = 255;
  throw RunEnd(static_cast<std::uint16_t>(runtimeErrorGroup + errorNumber));
}

}  // namespace kavelo
