// SPDX-License-Identifier: MIT
#pragma once
// What a DOS service answers: an error code in AX when carry is set, and,
// for failures that DOS would have sent to the critical-error handler
// (INT 24h), the critical-error code and the kind of device.

#include <cstdint>

namespace kavelo {

enum class DosError : std::uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,  // no free handle
  AccessDenied = 5,
  InvalidHandle = 6,
  ArenaTrashed = 7,
  NotEnoughMemory = 8,
  InvalidBlock = 9,
  BadEnvironment = 10,
  BadFormat = 11,
  InvalidAccess = 12,
  InvalidDrive = 15,
  NoMoreFiles = 18,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  CannotMake = 0x52,  // no room for a directory entry
  CriticalFailure = 0x53,  // fail on INT 24h
};

// Codes that DOS hands the critical-error handler.
enum class CriticalError : std::uint8_t {
  WriteProtected = 0x00,
  UnknownUnit = 0x01,
  NotReady = 0x02,
  UnknownCommand = 0x03,
  CrcError = 0x04,
  SeekError = 0x06,
  UnknownMedia = 0x07,
  SectorNotFound = 0x08,
  OutOfPaper = 0x09,
  WriteFault = 0x0A,
  ReadFault = 0x0B,
  GeneralFailure = 0x0C,
  None = 0xFF,
};

enum class DeviceKind : std::uint8_t { Disk, Character };

struct DosStatus {
  DosError error = DosError::None;
  // The extended error that INT 21h function 59h would report.
  DosError extendedError = DosError::None;
  CriticalError critical = CriticalError::None;
  DeviceKind device = DeviceKind::Disk;

  bool ok() const { return error == DosError::None && critical == CriticalError::None; }
  bool isCritical() const { return critical != CriticalError::None; }
  static DosStatus success() { return {}; }
  static DosStatus failed(DosError code) { return {code, code, CriticalError::None, DeviceKind::Disk}; }
  static DosStatus criticalError(CriticalError code, DeviceKind kind = DeviceKind::Disk) {
    return {DosError::CriticalFailure, DosError::CriticalFailure, code, kind};
  }
};

template <typename T>
struct DosResult {
  DosStatus status;
  T value{};
  bool ok() const { return status.ok(); }
};

}  // namespace kavelo
