// SPDX-License-Identifier: MIT
#pragma once
// kavelo --update-list: makes or mends c:\backgrnd.lst from the pictures in
// C:\WINDOWS, outside any run. The names still there keep their place, so
// the order the runs have built up stays; names whose picture is gone are
// dropped; new pictures come after them in the order of their names. Every
// line ends with CR LF, a name with a blank is in double quotes, temp.jpg
// is never listed, and at most 500 lines are written. The new list takes
// the old one's place whole, under the machine's lock: a run at the same
// time reads the old list or the new one.
//
// It takes no folder of its own: a run copies from C:\WINDOWS only, and
// keeping links or copies of another folder there in step would mean
// removing files from it that nothing can tell from the user's own. The
// folder, or the pictures in it, may be links of the user's own instead.

#include <ostream>

#include "platform/devices/terminal_text.h"
#include "platform/machine/environment.h"

namespace kavelo {

// The list holds every picture of the folder.
inline constexpr int exitListComplete = 0;
// The list was written, but some pictures were left out (past 500, or a
// name that COPY cannot be given); they are named on standard error.
inline constexpr int exitListIncomplete = 1;
// Nothing was changed: no folder of pictures, none in it, or the list
// could not be read or replaced.
inline constexpr int exitListUnchanged = 3;

// What it did goes to `out` in one line, what it left out and why it
// failed to `errors`; names and paths with their control bytes as
// `errorBytes` says. Gives the exit status.
int updateList(const EnvironmentLookup& environment, std::ostream& out, std::ostream& errors,
               ControlBytes errorBytes);

}  // namespace kavelo
