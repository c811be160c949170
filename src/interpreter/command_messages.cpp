// SPDX-License-Identifier: MIT
#include "interpreter/command_messages.h"

namespace kavelo {

namespace {

// Builds the texts that tell a user why a command failed. failureMessage splits on the kind of
// status: a critical error takes its words from here and gains the access and the drive, any other
// takes them from errorText alone. Both tables return views of literals, which are copied into a
// string before anything is added.
std::string_view criticalText(CriticalError error) {
  switch (error) {
    case CriticalError::WriteProtected:
      return "Write protect error";
    case CriticalError::NotReady:
      return "Not ready";
    case CriticalError::ReadFault:
      return "Read fault";
    case CriticalError::WriteFault:
      return "Write fault";
    case CriticalError::SectorNotFound:
      return "Sector not found";
    case CriticalError::CrcError:
      return "Data error";
    case CriticalError::SeekError:
      return "Seek error";
    default:
      return "General failure";
  }
}

std::string_view errorText(DosError error) {
  switch (error) {
    case DosError::FileNotFound:
      return "File not found";
    case DosError::PathNotFound:
      return "Path not found";
    case DosError::TooManyOpenFiles:
      return "Too many open files";
    case DosError::NotEnoughMemory:
      return "Insufficient memory";
    case DosError::InvalidDrive:
      return invalidDriveMessage;
    // Every error without a case of its own reads as a refusal.
    default:
      return "Access denied";
  }
}

}  // namespace

std::string fileNotFoundMessage(std::string_view name) { return "File not found - " + std::string(name); }

std::string invalidSwitchMessage(std::string_view parameter) { return "Invalid switch - " + std::string(parameter); }

std::string parameterFormatMessage(std::string_view parameter) {
  return "Parameter format not correct - " + std::string(parameter);
}

std::string deviceFailureMessage(CriticalError error, DiskAccess access, std::string_view device) {
  std::string text(criticalText(error));
  // The blanks at both ends part the three pieces: NotReady, Writing and "COM1" give "Not ready
  // writing device COM1".
  text += access == DiskAccess::Reading ? " reading device " : " writing device ";
  text += device;
  return text;
}

std::string failureMessage(const DosStatus& status, DiskAccess access, char drive) {
  // Access and drive count only past this line: WriteProtected, Writing and 'A' give "Write
  // protect error writing drive A", but FileNotFound gives "File not found" whatever they are.
  if (!status.isCritical()) return std::string(errorText(status.error));
  std::string text(criticalText(status.critical));
  text += access == DiskAccess::Reading ? " reading drive " : " writing drive ";
  text += drive;
  return text;
}

}  // namespace kavelo
