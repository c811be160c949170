// SPDX-License-Identifier: MIT
#pragma once
// The commands that the interpreter carries out itself. Each gets the text
// after its command word and says whether it did what it was asked; its
// messages, failures included, go to the output.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "interpreter/command_output.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_path.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_walk.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

enum class CommandOutcome : std::uint8_t { Succeeded, Failed, Exit };

enum class EchoState : std::uint8_t { On, Off };

struct CommandContext {
  const MachineFolder& machine;
  DosFiles& files;
  CommandOutput& output;
  EchoState& echo;
  HostCalls& calls;  // what changes of the machine's state are written through
};

// Writes the message and reports the failure.
CommandOutcome failWith(CommandOutput& output, std::string_view message);

// The parameters of a command's text; nullopt, the user told, when a quote
// in it is left open.
std::optional<std::vector<std::string>> commandParameters(CommandOutput& output, std::string_view rest);

// What a path names on the host, looked at through the links that may be
// followed (host/host_walk.h); Refused when the host refuses the look, as for
// a link of another user: nothing at its end is looked at.
enum class HostEntry : std::uint8_t { Missing, File, Folder, Other, Refused };

inline HostEntry hostEntryOf(const ResolvedPath& path) {
  struct stat info {};
  if (statThroughTrustedLinks(path.hostPath, info) != 0) {
    return errno == EACCES ? HostEntry::Refused : HostEntry::Missing;
  }
  if (S_ISREG(info.st_mode)) return HostEntry::File;
  return S_ISDIR(info.st_mode) ? HostEntry::Folder : HostEntry::Other;
}

// Whether the path names a folder on the host; false when it cannot be told.
inline bool isFolder(const ResolvedPath& path) { return hostEntryOf(path) == HostEntry::Folder; }

CommandOutcome changeDirectoryCommand(const CommandContext& context, std::string_view rest);
// "D:" on its own.
CommandOutcome changeDriveCommand(const CommandContext& context, char drive);
CommandOutcome copyCommand(const CommandContext& context, std::string_view rest);
CommandOutcome directoryCommand(const CommandContext& context, std::string_view rest);
CommandOutcome typeCommand(const CommandContext& context, std::string_view rest);
CommandOutcome echoCommand(const CommandContext& context, std::string_view rest);
CommandOutcome versionCommand(const CommandContext& context, std::string_view rest);

}  // namespace kavelo
