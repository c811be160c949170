// SPDX-License-Identifier: MIT
#pragma once
// A word for the person at the terminal after a run that a mistake in its
// list stopped or made fail: what is wrong with the list, and the command
// that mends it. Like the word of a first run it goes to standard error
// once the terminal is given back, after the run's own report and its key
// prompt, which stay exactly as the DOS program had them.

#include <string>
#include <string_view>

#include "platform/machine/machine_folder.h"

namespace kavelo {

// The line to show (ended by a line feed), or nothing. `chosenName` is the
// name the run picked, when it got that far.
std::string listMistakeHint(int exitStatus, const MachineFolder& machine, std::string_view chosenName);

}  // namespace kavelo
