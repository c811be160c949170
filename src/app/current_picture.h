// SPDX-License-Identifier: MIT
#pragma once
// The picture on show: the name of the list that the last run copied to
// temp.jpg, kept outside the run in the file "current-picture" of the
// machine folder. It is the host side's own record, beside the state but
// not in it (a state with a line more would be a broken state to the
// programs of older versions), replaced whole as the state is, so a crash
// leaves the old name or the new one. The run itself never reads it.
//
//   kavelo current picture 1
//   NAME
//
// Both lines end with LF; the name is the list's line as the run took it.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/machine/environment.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

// --current has no picture to name: no run has copied one yet.
inline constexpr int exitNoCurrentPicture = 1;

// Keeps the name that a run has just copied to temp.jpg. False, with the
// old record left, when it could not be written.
bool recordCurrentPicture(const MachineFolder& machine, std::string_view chosenName);

// The line that says the record could not be written.
std::string currentPictureNotKept(const MachineFolder& machine);

// The name kept, or nothing when no run has kept one (or the record is
// broken).
std::optional<std::string> currentPicture(const MachineFolder& machine);

// kavelo --current: the picture's name (without the quotes of its line)
// and the path of temp.jpg on `out`, one line each; reads nothing else and
// changes nothing. Gives the exit status.
int answerCurrent(const EnvironmentLookup& environment, std::ostream& out, std::ostream& errors);

}  // namespace kavelo
