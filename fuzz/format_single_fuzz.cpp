// SPDX-License-Identifier: MIT
// Fuzz target for formatSingle: four input bytes are a Single bit pattern.
// The text is parsed back into its digits and power of ten and compared with
// a value worked out here along another road: the exact value as a fraction
// of binary big numbers, sixteen digits found by one rounded division, and
// the seven-digit rounding done on that whole number.
//
//   fuzz/run 60 format_single_fuzz

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/format_single.h"

namespace {

// Whole number in base 2^32, least significant word first, no zero top word.
class Natural {
 public:
  // Zero leaves the vector empty, the one form zero has here, so the word counts alone can tell it
  // from other numbers.
  explicit Natural(std::uint64_t value = 0) {
    for (; value != 0; value >>= 32) words_.push_back(static_cast<std::uint32_t>(value));
  }

  static Natural powerOfTen(int count) {
    Natural result(1);
    for (int i = 0; i < count; ++i) result.multiplySmall(10);
    return result;
  }

  void multiplySmall(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& word : words_) {
      // The sum can't overflow 64 bits: (2^32 − 1)² plus a carry below 2^32 stays under 2^64.
      const std::uint64_t product = std::uint64_t{word} * factor + carry;
      word = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }

  // Needs bits ≥ 0. A shift by 33 moves one whole word and one bit; each word is widened to 64
  // bits first, so what leaves its top lands in the next word, and the extra word takes the last
  // spill.
  Natural shiftedLeft(int bits) const {
    Natural result;
    if (words_.empty()) return result;
    const auto wordShift = static_cast<std::size_t>(bits / 32);
    const int bitShift = bits % 32;
    result.words_.assign(words_.size() + wordShift + 1, 0);
    for (std::size_t i = 0; i < words_.size(); ++i) {
      const std::uint64_t moved = std::uint64_t{words_[i]} << bitShift;
      result.words_[i + wordShift] |= static_cast<std::uint32_t>(moved);
      result.words_[i + wordShift + 1] |= static_cast<std::uint32_t>(moved >> 32);
    }
    result.trim();
    return result;
  }

  Natural operator*(const Natural& other) const {
    Natural result;
    result.words_.assign(words_.size() + other.words_.size() + 1, 0);
    for (std::size_t i = 0; i < words_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < other.words_.size(); ++j) {
        // Product, earlier digit and carry together reach at most 2^64 − 1, so this just fits.
        const std::uint64_t sum =
            std::uint64_t{words_[i]} * other.words_[j] + result.words_[i + j] + carry;
        result.words_[i + j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
      }
      for (std::size_t k = i + other.words_.size(); carry != 0; ++k) {
        const std::uint64_t sum = std::uint64_t{result.words_[k]} + carry;
        result.words_[k] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
      }
    }
    result.trim();
    return result;
  }

  Natural operator+(const Natural& other) const {
    Natural result;
    const std::size_t size = std::max(words_.size(), other.words_.size());
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t sum = std::uint64_t{word(i)} + other.word(i) + carry;
      result.words_.push_back(static_cast<std::uint32_t>(sum));
      carry = sum >> 32;
    }
    if (carry != 0) result.words_.push_back(static_cast<std::uint32_t>(carry));
    result.trim();
    return result;
  }

  // Requires *this ≥ other.
  void subtract(const Natural& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      // The lowest case is 0 − (2^32 − 1) − 1 = −2^32; adding 2^32 back gives word 0 with a borrow
      // still owed.
      std::int64_t difference = std::int64_t{words_[i]} - other.word(i) - borrow;
      borrow = difference < 0 ? 1 : 0;
      if (difference < 0) difference += std::int64_t{1} << 32;
      words_[i] = static_cast<std::uint32_t>(difference);
    }
    if (borrow != 0) std::abort();
    trim();
  }

  friend int compare(const Natural& a, const Natural& b) {
    // More words means a greater number only because no top word is zero, which is why the
    // arithmetic above ends in trim().
    if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
    for (std::size_t i = a.words_.size(); i-- > 0;) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  // Reads zero above the top word, so numbers of different lengths can be walked together.
  std::uint32_t word(std::size_t i) const { return i < words_.size() ? words_[i] : 0; }
  void trim() {
    while (!words_.empty() && words_.back() == 0) words_.pop_back();
  }
  std::vector<std::uint32_t> words_;
};

// floor(numerator / denominator) when the quotient is below 2^60.
std::uint64_t smallQuotient(Natural numerator, const Natural& denominator) {
  // Binary long division: the by-value numerator shrinks to the remainder. For 7 / 2, bit 1 takes
  // away 4, bit 0 takes away 2, and 3 is returned with 1 left over.
  std::uint64_t quotient = 0;
  for (int bit = 60; bit >= 0; --bit) {
    const Natural step = denominator.shiftedLeft(bit);
    if (compare(step, numerator) <= 0) {
      numerator.subtract(step);
      quotient |= std::uint64_t{1} << bit;
    }
  }
  // A remainder this large means the quotient did not fit the bits tried, or the denominator was
  // zero.
  if (compare(numerator, denominator) >= 0) std::abort();
  return quotient;
}

// A positive finite Single as numerator / denominator, both whole.
struct Fraction {
  Natural numerator;
  Natural denominator;
};

// Expects the sign bit cleared and the value finite. For 0x3F800000 the field is 127, the mantissa
// 2^23 and the power −23, which makes 1.
Fraction exactValue(std::uint32_t magnitudeBits) {
  const std::uint32_t field = magnitudeBits >> 23;
  const std::uint64_t stored = magnitudeBits & 0x7FFFFF;
  // Subnormals have no hidden leading bit and share the power of field 1, hence −149 rather than
  // −150 below.
  const std::uint64_t mantissa = field == 0 ? stored : stored + 0x800000;
  const int power = field == 0 ? -149 : static_cast<int>(field) - 150;
  if (power >= 0) return {Natural(mantissa).shiftedLeft(power), Natural(1)};
  return {Natural(mantissa), Natural(1).shiftedLeft(-power)};
}

// Compares the value with 10^power.
int compareWithPowerOfTen(const Fraction& value, int power) {
  // The power of ten goes to whichever side keeps its exponent non-negative, so both products stay
  // whole and the comparison is exact.
  if (power >= 0) return compare(value.numerator, value.denominator * Natural::powerOfTen(power));
  return compare(value.numerator * Natural::powerOfTen(-power), value.denominator);
}

struct Decimal {
  std::string digits;  // no leading or trailing zeros
  int lastPower = 0;   // value = digits × 10^lastPower
  // Comparing the fields compares the values, because without outer zeros each value has one
  // spelling.
  bool operator==(const Decimal&) const = default;
};

Decimal fromWhole(std::uint64_t whole, int lastPower) {
  // Needs whole above zero, since 0 would keep the loop running. 1000000 with power −6 becomes "1"
  // with power 0.
  while (whole % 10 == 0) {
    whole /= 10;
    ++lastPower;
  }
  return {std::to_string(whole), lastPower};
}

Decimal expectedDecimal(std::uint32_t magnitudeBits) {
  const Fraction value = exactValue(magnitudeBits);
  const float asFloat = std::bit_cast<float>(magnitudeBits);
  // Smallest lead with value < 10^lead: a floating guess, settled exactly.
  int lead = static_cast<int>(std::floor(std::log10(static_cast<double>(asFloat)))) + 1;
  while (compareWithPowerOfTen(value, lead) >= 0) ++lead;
  while (compareWithPowerOfTen(value, lead - 1) < 0) --lead;

  // Nearest whole of value / 10^(lead − 16), a half going up: floor((2a + b) / 2b).
  const int scale = lead - 16;
  // Dividing by 10^scale multiplies the numerator when scale is negative and the denominator when
  // it is positive. The value 1 has lead 1 and scale −15, so sixteen is 10^15.
  Natural a = value.numerator;
  Natural b = value.denominator;
  if (scale < 0) a = a * Natural::powerOfTen(-scale);
  if (scale > 0) b = b * Natural::powerOfTen(scale);
  const std::uint64_t sixteen = smallQuotient(a.shiftedLeft(1) + b, b.shiftedLeft(1));
  // The upper bound is included because rounding up can carry to 10^16.
  if (sixteen < 1'000'000'000'000'000ULL || sixteen > 10'000'000'000'000'000ULL) std::abort();

  // The low eight digits are cut, not rounded, so the eighth digit alone decides the next step:
  // 1234567499999999 gives 12345674, then 1234567. Nine digits go in all, hence scale + 9.
  const std::uint64_t eight = sixteen / 100'000'000;
  const std::uint64_t seven = (eight + 5) / 10;
  return fromWhole(seven, scale + 9);
}

struct Parsed {
  Decimal decimal;
  bool exponentForm = false;
};

// True for empty text too, so callers that need a digit test for emptiness themselves.
bool allDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the number text back; only the one canonical spelling is accepted.
std::optional<Parsed> parseNumberText(const std::string& text) {
  const auto e = text.find('E');
  const auto point = text.find('.');
  if (e != std::string::npos) {
    // Exactly a sign and two digits must follow the E; the length test comes first so the indexing
    // stays in range.
    if (text.size() != e + 4 || (text[e + 1] != '+' && text[e + 1] != '-')) return std::nullopt;
    const std::string exponentDigits = text.substr(e + 2);
    std::string mantissa = text.substr(0, e);
    if (!allDigits(exponentDigits) || mantissa.empty()) return std::nullopt;
    if (mantissa.size() > 1) {
      // A point must stand after one digit and have at least one digit behind it, the last not
      // zero. A second point survives the erase and fails allDigits.
      if (point != 1 || mantissa.size() < 3 || mantissa.back() == '0') return std::nullopt;
      mantissa.erase(1, 1);
    }
    if (!allDigits(mantissa) || mantissa[0] == '0') return std::nullopt;
    int exponent = std::stoi(exponentDigits);
    if (text[e + 1] == '-') exponent = -exponent;
    if (text[e + 1] == '-' && exponent == 0) return std::nullopt;
    const int count = static_cast<int>(mantissa.size());
    // "1.5E+10" gives digits "15" and power 10 − 2 + 1 = 9.
    return Parsed{{mantissa, exponent - count + 1}, true};
  }
  if (point != std::string::npos) {
    const std::string whole = text.substr(0, point);
    const std::string fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.back() == '0' || !allDigits(whole) || !allDigits(fraction)) {
      return std::nullopt;
    }
    const int lastPower = -static_cast<int>(fraction.size());
    if (!whole.empty()) {
      // A zero before the point is refused: one half must read ".5", not "0.5".
      if (whole[0] == '0') return std::nullopt;
      return Parsed{{whole + fraction, lastPower}, false};
    }
    // Always finds a digit, since the fraction is known not to end in zero. ".05" gives "5" with
    // power −2.
    const auto first = fraction.find_first_not_of('0');
    return Parsed{{fraction.substr(first), lastPower}, false};
  }
  if (text.empty() || !allDigits(text) || text[0] == '0') return std::nullopt;
  // Trailing zeros move into the power: "1200" gives "12" and 2.
  const auto last = text.find_last_not_of('0');
  return Parsed{{text.substr(0, last + 1), static_cast<int>(text.size() - last - 1)}, false};
}

[[noreturn]] void fail(std::uint32_t bits, const std::string& got, const std::string& why) {
  std::fprintf(stderr, "formatSingle(bits %08X) gave [%s]: %s\n", bits, got.c_str(), why.c_str());
  std::abort();
}

// Only for patterns whose exponent bits are all ones. The sign matters for one NaN: 0xFFC00000 is
// "-1.#IND", while 0x7FC00000 is " 1.#NAN".
std::string expectedNonNumber(std::uint32_t bits) {
  const std::string sign = (bits >> 31) != 0 ? "-" : " ";
  if ((bits & 0x7FFFFF) == 0) return sign + "1.#INF";
  if (bits == 0xFFC00000) return sign + "1.#IND";
  return sign + "1.#NAN";
}

void checkBits(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  const std::string got = kavelo::formatSingle(value);
  // Thirteen is a sign, seven digits, a point and a four-character exponent. The lower bound also
  // covers got[0] and substr(1) below.
  if (got.size() < 2 || got.size() > 13) fail(bits, got, "length outside 2..13");

  if (std::isnan(value) || std::isinf(value)) {
    if (got != expectedNonNumber(bits)) fail(bits, got, "expected " + expectedNonNumber(bits));
    return;
  }
  // Negative zero compares equal as well, so it must also print with a space. Zero has to leave
  // here, as expectedDecimal takes a logarithm and strips zeros.
  if (value == 0.0f) {
    if (got != " 0") fail(bits, got, "expected \" 0\"");
    return;
  }
  if (got[0] != (std::signbit(value) ? '-' : ' ')) fail(bits, got, "wrong sign position");

  const auto parsed = parseNumberText(got.substr(1));
  if (!parsed) fail(bits, got, "not a canonical number text");
  const Decimal expected = expectedDecimal(bits & 0x7FFFFFFF);
  if (parsed->decimal != expected) {
    fail(bits, got,
         "expected digits " + expected.digits + " times 10^" + std::to_string(expected.lastPower));
  }
  const int count = static_cast<int>(expected.digits.size());
  // Fixed notation needs at most seven places after the point and seven digits before it: 1234567
  // fits, 10^7 has 7 + 1 = 8 and does not.
  const bool fixedFits = expected.lastPower >= -7 && expected.lastPower + count <= 7;
  // The two flags must be opposites, so equality is the failure.
  if (parsed->exponentForm == fixedFits) fail(bits, got, "wrong notation");
  if (!parsed->exponentForm && got.size() > 9) fail(bits, got, "fixed text longer than 8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits = 0;
  // Copies in the host's byte order without needing aligned data; bytes past the fourth are
  // ignored.
  std::memcpy(&bits, data, sizeof bits);
  checkBits(bits);
  return 0;
}
