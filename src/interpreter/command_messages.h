// SPDX-License-Identifier: MIT
#pragma once
// The interpreter's messages, in the words DOS users know.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_status.h"

namespace kavelo {

inline constexpr std::string_view badCommandMessage = "Bad command or file name";
inline constexpr std::string_view invalidDirectoryMessage = "Invalid directory";
inline constexpr std::string_view invalidDriveMessage = "Invalid drive";
inline constexpr std::string_view copiedOntoItselfMessage = "File cannot be copied onto itself";
inline constexpr std::string_view noFileCopiedMessage = "        0 file(s) copied";
inline constexpr std::string_view oneFileCopiedMessage = "        1 file(s) copied";
inline constexpr std::string_view requiredParameterMessage = "Required parameter missing";
inline constexpr std::string_view tooManyParametersMessage = "Too many parameters";
// What DIR says when there is nothing by the name it was given.
inline constexpr std::string_view nothingFoundMessage = "File not found";
inline constexpr std::string_view diskFullMessage = "Insufficient disk space";
inline constexpr std::string_view echoOnMessage = "ECHO is on";
inline constexpr std::string_view echoOffMessage = "ECHO is off";
inline constexpr std::string_view versionMessage = "KAVELO Command Interpreter version 2.5";

// "File not found - NAME", the name as the user gave it.
std::string fileNotFoundMessage(std::string_view name);
// "Invalid switch - /X".
std::string invalidSwitchMessage(std::string_view parameter);
// "Parameter format not correct - X".
std::string parameterFormatMessage(std::string_view parameter);

enum class DiskAccess : std::uint8_t { Reading, Writing };

// What DOS's critical-error handler says of a device: "Not ready writing
// device COM1", "General failure writing device PRN".
std::string deviceFailureMessage(CriticalError error, DiskAccess access, std::string_view device);

// What a failed file service tells the user: "Access denied", "Path not
// found", or for what DOS would send to its critical-error handler
// "General failure reading drive C".
std::string failureMessage(const DosStatus& status, DiskAccess access, char drive);

}  // namespace kavelo
