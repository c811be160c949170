// SPDX-License-Identifier: MIT
#pragma once
// The small files of the machine that are read whole and replaced whole:
// the state, the list when it is made from the pictures, the record of the
// picture shown. Read through the user's own and root's links only
// (host/host_walk.h); replaced by a new file that takes the old one's
// place only once it is fully on disk (host/new_file.h), so a reader sees
// the old contents or the new ones and a crash leaves the old.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_status.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_walk.h"

namespace kavelo {

// The whole file, or nullopt when it cannot be read, is no plain file, or
// holds more than `largest` bytes.
std::optional<std::string> readMachineFile(const std::filesystem::path& path, std::size_t largest);

// Puts `text` in place of the file. With LastLink::Followed a link of the
// user's own at the path is kept and the file at its end replaced; with
// LastLink::Kept a link there is itself replaced by a plain file. The new
// file takes over the old one's owner, mode and attributes; a file made
// for the first time gets `firstMode`, whatever the umask.
DosStatus replaceMachineFile(const std::filesystem::path& path, std::string_view text, LastLink last,
                             mode_t firstMode, HostCalls& calls = HostCalls::real());

}  // namespace kavelo
