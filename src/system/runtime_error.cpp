#include "system/runtime_error.h"

namespace kavelo {

void raiseError(int errorNumber) {
  throw RunEnd(static_cast<std::uint16_t>(runtimeErrorGroup + (errorNumber & 0xFF)));
}

}  // namespace kavelo
