// SPDX-License-Identifier: MIT
#pragma once
// A word for the person at the terminal after a run that found no list or
// made a new machine: where the machine is, what is missing, where the
// recipe is. It goes to standard error once the terminal is given back, so
// it is never part of the screen or of the run's own report.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/machine/machine_folder.h"

namespace kavelo {

inline constexpr std::string_view firstRunHintLastLine =
    "kavelo: man kavelo tells how to put your pictures and their list there";

// The lines to show (each ended by a line feed), or nothing.
std::string firstRunHint(int exitStatus, FolderCreation creation, const MachineFolder& machine);

// Every word for after the run: the first run's, then that of a mistake in
// the list (list_hints.h), with the control bytes of a name from the list
// shown as glyphs when standard error is a terminal.
std::string hintsAfterRun(int exitStatus, FolderCreation creation, const MachineFolder& machine,
                          std::string_view chosenName);

}  // namespace kavelo
