#include "system/single.h"

#include <cmath>

#include "system/runtime_error.h"

namespace kavelo {

Wide floorToWhole(Wide value) { return std::floor(value); }

std::int16_t toTableIndex(Single value) {
  // nearbyint follows the rounding mode, which is to-nearest, ties to even.
  Wide nearest = std::nearbyint(static_cast<Wide>(value));
  if (!(nearest >= -32768.0L && nearest <= 32767.0L)) raiseError(Overflow);
  return static_cast<std::int16_t>(nearest);
}

}  // namespace kavelo
