// SPDX-License-Identifier: MIT
#pragma once
// The MessageCatalogue: every text of the fatal report and the prompts, by
// 16-bit message number. The high byte is the group: 10h run-time errors
// (low byte = error number), 80h and 94h words of reports, 98h conditions of
// start-up.

#include <cstdint>
#include <string_view>

namespace kavelo {

namespace message {
inline constexpr std::uint16_t unprintableError = 0x10FF;
inline constexpr std::uint16_t hitAnyKey = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t atAddress = 0x800C;
inline constexpr std::uint16_t breakText = 0x800D;
inline constexpr std::uint16_t noLineNumberIn = 0x9400;
inline constexpr std::uint16_t requiresDos210 = 0x9800;
inline constexpr std::uint16_t arenaError = 0x9803;
inline constexpr std::uint16_t farHeapCorrupt = 0x9804;
}  // namespace message

inline std::uint8_t messageGroup(std::uint16_t number) { return static_cast<std::uint8_t>(number >> 8); }
inline bool isRuntimeErrorMessage(std::uint16_t number) { return messageGroup(number) == 0x10; }

// The text of a message number; a run-time error without a text of its own
// gives "Unprintable error", any other unknown number an empty text.
std::string_view messageText(std::uint16_t number);

}  // namespace kavelo
