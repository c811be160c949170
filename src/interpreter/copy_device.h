// SPDX-License-Identifier: MIT
#pragma once
// COPY to a DOS device: NUL takes the file and keeps nothing, CON shows
// it, PRN adds it to the machine's printer file. The ports and the clock
// have nothing behind them on this machine and take nothing.

#include <string_view>

#include "interpreter/builtin_commands.h"
#include "platform/dos/dos_device.h"
#include "platform/files/dos_path.h"

namespace kavelo {

CommandOutcome copyToDevice(const CommandContext& context, const ResolvedPath& source, std::string_view givenSource,
                            const DeviceName& device);

// The message, then "0 file(s) copied".
CommandOutcome notCopied(CommandOutput& output, std::string_view message);

}  // namespace kavelo
