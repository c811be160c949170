// SPDX-License-Identifier: MIT
#pragma once
// The superuser does not use a machine folder of another user. Whatever
// its programs made there would be root's, and the owner's later runs could
// not replace it; and the other user decides what the folder's links and
// files say. So, as git will not work in a repository of another owner,
// the superuser's programs refuse such a machine before they read or make
// anything in it. An ordinary user may use a folder of another user (a
// machine shared through a group); the link rules of host/host_walk.h keep
// the run to the machine.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/machine_folder.h"

namespace kavelo {

// No user uses a folder of the system itself as a machine: "/", or one in
// /etc, /usr, /bin, /sbin, /lib*, /boot, /dev (/dev/shm too), /proc,
// /sys, /run (but the users' own /run/user) or /var/lib, as given or as
// its links resolve. nullopt, or the line that
// says so.
std::optional<std::string> systemFolderRefusal(const MachineFolder& machine);

// nullopt when the running user may use the machine; otherwise the line
// that says why not (without the program's name in front): a folder of the
// system (above), or whose folder it is, and what to do instead. A machine folder not there yet is judged
// by the nearest folder above it that is, where it would be made.
// `program` is the name the line suggests to run as that user.
// The folder judged is opened once and judged on that descriptor; when it
// may be used, the process holds it, and every walk of the machine's paths
// starts from it (see holdWalkBase), so a folder swapped in at its path
// after the look is never used.
std::optional<std::string> foreignMachineRefusal(const MachineFolder& machine, std::string_view program);
// The same judgement of the machine folder the process holds now (once it
// has been made from the folder judged above); nullopt when none is held.
std::optional<std::string> heldMachineRefusal(const MachineFolder& machine, std::string_view program);

// A user's name, or the number where the host has no name for it.
std::string userName(uid_t user);

}  // namespace kavelo
