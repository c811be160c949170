// SPDX-License-Identifier: MIT
#pragma once
// The single failure path of the run. raiseError throws RunEnd, which only the
// frame of the run catches; nothing else catches, retries or resumes.

#include <cstdint>
#include <exception>

namespace kavelo {

// Run-time error numbers that the system raises.
enum ErrorNumber : std::uint8_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  DivisionByZero = 11,
  OutOfStringSpace = 14,
  StringFormulaTooComplex = 16,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  FileNotFound = 53,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// Message numbers: 1000h + n for run-time error n; the other groups are words
// of reports and the conditions of start-up.
inline constexpr std::uint16_t runtimeErrorGroup = 0x1000;
inline constexpr std::uint16_t breakMessage = 0x800D;

// Thrown to end the run: a run-time error (1000h + n) or a break (800Dh).
class RunEnd : public std::exception {
 public:
  explicit RunEnd(std::uint16_t messageNumber) : messageNumber_(messageNumber) {}
  std::uint16_t messageNumber() const { return messageNumber_; }
  const char* what() const noexcept override { return "run ended"; }

 private:
  std::uint16_t messageNumber_;
};

// Ends the run with run-time error `errorNumber`, 1 to 255.
[[noreturn]] void raiseError(int errorNumber);

}  // namespace kavelo
