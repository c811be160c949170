// SPDX-License-Identifier: MIT
#pragma once
// DOS paths over the machine folder: "C:\WINDOWS\TEMP.JPG", "backgrnd.lst",
// "..\GAMES", "d:notes.txt". A path may start with a drive letter and a
// colon; without one it is on the current drive. "\" separates its parts
// ("/" does too); a path that does not start with one goes on from the
// current directory of its drive. "." stays, ".." goes up one folder and at
// the root stays at the root. Names are matched against the host folder
// without regard to ASCII case: a name of the same case wins, then the name
// in lower case, then of the other spellings the first in byte order, the
// same every time; a name that matches nothing keeps the case it was given,
// for a file to be made.
//
// The result is worked out from the names, so it always names a place
// inside its drive's folder. The folders on the way are looked up through
// symbolic links only as host/host_walk.h follows them (the user's own and
// root's): a link of another user along the path gives AccessDenied, and
// whatever opens the result follows links by the same rule.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos/dos_status.h"
#include "platform/host/host_calls.h"
#include "platform/machine/machine_folder.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

struct ResolvedPath {
  char drive = 'C';  // upper-case
  // The full path: the drive in upper case, then each name as the host
  // folder holds it ("C:\windows\temp.jpg"); "C:\" for the root.
  std::string dosPath;
  std::filesystem::path hostPath;

  // The path from the drive's root: "\windows\temp.jpg", "\".
  std::string_view pathOnDrive() const { return std::string_view(dosPath).substr(2); }
  // The last name of the path: "temp.jpg"; empty for the root.
  std::string_view name() const {
    std::string_view full(dosPath);
    return full.substr(full.rfind('\\') + 1);
  }
};

// Resolves a path: InvalidDrive (15) when its drive has no folder,
// PathNotFound (3) when a folder on the way is missing or is a file, or the
// path is malformed (an empty part, a name that DOS cannot hold). The last
// name need not exist, unless a separator after it makes it a folder.
// AccessDenied (5) when the last name is that of a device (dos/dos_device.h):
// the host file of that name is not the machine's to touch; also when a
// folder on the way (the drive's folder too) is reached only through a link
// of another user.
DosResult<ResolvedPath> resolveDosPath(const MachineFolder& machine, const MachineState& state,
                                       std::string_view path);
// The same with the machine's state as it is now, read only when the path
// depends on it: one with no drive, or one that does not start at its
// drive's root ("C:\WINDOWS\TEMP.JPG" does not).
// `calls` tells the file system the state is read on.
DosResult<ResolvedPath> resolveDosPath(const MachineFolder& machine, std::string_view path,
                                       HostCalls& calls = HostCalls::real());

}  // namespace kavelo
