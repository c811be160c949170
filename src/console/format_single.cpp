// SPDX-License-Identifier: MIT
#include "console/format_single.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavelo {
namespace {

// A Single is m × 2^e with m below 2^24 and e from −149 to 104. Its exact
// decimal expansion is m × 2^e for e ≥ 0 (at most 39 digits) or m × 5^−e
// shifted by e places for e < 0 (at most 112 digits), so a short fixed array
// of base-10^9 limbs holds it without loss.
constexpr std::uint32_t limbBase = 1'000'000'000;
constexpr int limbDigits = 9;
constexpr std::size_t maxLimbs = 14;
constexpr std::size_t maxExactDigits = maxLimbs * limbDigits;

class ExactWhole {
 public:
  explicit ExactWhole(std::uint32_t value) : limbs_{value} {}  // value < 10^9

  void multiplyByPower(std::uint32_t base, int count) {
    // Chunks chosen so the factor still fits 32 bits: 5^13 and 2^31.
    const int chunk = base == 5 ? 13 : 31;
    std::uint32_t chunkFactor = 1;
    for (int i = 0; i < chunk; ++i) chunkFactor *= base;
    for (; count >= chunk; count -= chunk) multiply(chunkFactor);
    std::uint32_t rest = 1;
    for (int i = 0; i < count; ++i) rest *= base;
    multiply(rest);
  }

  // Decimal digits, most significant first, without leading zeros.
  std::string_view digits(std::array<char, maxExactDigits>& out) const {
    std::size_t length = 0;
    std::uint32_t top = limbs_[used_ - 1];
    std::array<char, limbDigits> topDigits{};
    std::size_t topLength = 0;
    do {
      topDigits[topLength++] = static_cast<char>('0' + top % 10);
      top /= 10;
    } while (top != 0);
    while (topLength > 0) out[length++] = topDigits[--topLength];
    for (std::size_t i = used_ - 1; i-- > 0;) {
      std::uint32_t limb = limbs_[i];
      for (int place = limbDigits - 1; place >= 0; --place) {
        out[length + static_cast<std::size_t>(place)] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      length += limbDigits;
    }
    return {out.data(), length};
  }

 private:
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % limbBase);
      carry = product / limbBase;
    }
    for (; carry != 0; carry /= limbBase) {
      limbs_[used_++] = static_cast<std::uint32_t>(carry % limbBase);
    }
  }

  std::array<std::uint32_t, maxLimbs> limbs_;
  std::size_t used_ = 1;
};

// A rounded digit string: the value is 0.d1d2…dn × 10^leadPower, d1 not 0,
// no trailing zeros, so the last digit stands for 10^(leadPower − n).
struct RoundedDigits {
  std::array<char, 16> text{};
  std::size_t count = 0;
  int leadPower = 0;

  std::string_view view() const { return {text.data(), count}; }
  int lastPower() const { return leadPower - static_cast<int>(count); }
};

void dropTrailingZeros(RoundedDigits& digits) {
  while (digits.count > 1 && digits.text[digits.count - 1] == '0') --digits.count;
}

void addOneToLast(RoundedDigits& digits) {
  for (std::size_t i = digits.count; i-- > 0;) {
    if (digits.text[i] != '9') {
      ++digits.text[i];
      return;
    }
    digits.text[i] = '0';
  }
  // Carry out of the first digit: 99…9 + 1 is a 1 one place further left.
  digits.text[0] = '1';
  digits.count = 1;
  ++digits.leadPower;
}

// Sixteen significant digits of the exact expansion, a half of the last
// place or more going up.
RoundedDigits roundToSixteen(std::string_view exact, int leadPower) {
  RoundedDigits digits;
  digits.count = std::min(exact.size(), digits.text.size());
  std::copy_n(exact.begin(), digits.count, digits.text.begin());
  digits.leadPower = leadPower;
  if (exact.size() > digits.count && exact[digits.count] >= '5') addOneToLast(digits);
  dropTrailingZeros(digits);
  return digits;
}

// Seven significant digits, decided by the 8th of the sixteen alone: the
// sixteen-digit form is rounded again, not the exact value.
void roundToSeven(RoundedDigits& digits) {
  constexpr std::size_t kept = 7;
  if (digits.count <= kept) return;
  const bool up = digits.text[kept] >= '5';
  digits.count = kept;
  if (up) addOneToLast(digits);
  dropTrailingZeros(digits);
}

// The digit string of a Single whose exponent field is all ones; it is laid
// out like digits "1#…" of 10^−4 and so reads 1.#INF, 1.#IND or 1.#NAN.
std::string_view nonNumberDigits(std::uint32_t bits) {
  constexpr std::uint32_t fractionMask = 0x007F'FFFF;
  constexpr std::uint32_t processorDefaultNaN = 0xFFC0'0000;
  if ((bits & fractionMask) == 0) return "1#INF";
  if (bits == processorDefaultNaN) return "1#IND";
  return "1#NAN";
}

std::string layOut(char signPosition, std::string_view digits, int lastPower) {
  const int count = static_cast<int>(digits.size());
  const int beforePoint = lastPower + count;
  std::string text(1, signPosition);
  const bool fixed = lastPower >= -7 && beforePoint <= 7;
  if (fixed && lastPower >= 0) {
    text += digits;
    text.append(static_cast<std::size_t>(lastPower), '0');
    return text;
  }
  if (fixed && beforePoint > 0) {
    const auto split = static_cast<std::size_t>(beforePoint);
    text += digits.substr(0, split);
    text += '.';
    text += digits.substr(split);
    return text;
  }
  if (fixed) {
    text += '.';
    text.append(static_cast<std::size_t>(-beforePoint), '0');
    text += digits;
    return text;
  }
  text += digits[0];
  if (count > 1) {
    text += '.';
    text += digits.substr(1);
  }
  const int exponent = beforePoint - 1;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

}  // namespace

std::string formatSingle(Single value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const char signPosition = (bits >> 31) != 0 ? '-' : ' ';
  const std::uint32_t exponentField = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x007F'FFFF;

  if (exponentField == 0xFF) return layOut(signPosition, nonNumberDigits(bits), -4);
  if (exponentField == 0 && fraction == 0) return " 0";

  const std::uint32_t significand = exponentField == 0 ? fraction : fraction | 0x0080'0000;
  const int binaryPower = (exponentField == 0 ? 1 : static_cast<int>(exponentField)) - 150;

  ExactWhole exact(significand);
  int decimalShift = 0;  // the value is exact × 10^decimalShift
  if (binaryPower >= 0) {
    exact.multiplyByPower(2, binaryPower);
  } else {
    exact.multiplyByPower(5, -binaryPower);
    decimalShift = binaryPower;
  }
  std::array<char, maxExactDigits> buffer{};
  const std::string_view exactDigits = exact.digits(buffer);

  RoundedDigits digits =
      roundToSixteen(exactDigits, static_cast<int>(exactDigits.size()) + decimalShift);
  roundToSeven(digits);
  return layOut(signPosition, digits.view(), digits.lastPower());
}

}  // namespace kavelo
