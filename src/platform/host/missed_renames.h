// SPDX-License-Identifier: MIT
#pragma once
// A file system whose readers can miss a rename: a FUSE one (sshfs, bindfs
// and the like) may answer a lookup made while another process renames a
// new file over the name with nothing, for a moment, and a listing of the
// folder made meanwhile may leave out other names, where the kernel's own
// file systems always find the old file or the new one.

#include <functional>

#include "platform/host/host_calls.h"

namespace kavelo {

// Whether the file system of the open file or folder `fd` is one of them.
bool renamesCanBeMissed(HostCalls& calls, int fd);

// Where the file system of `fd` can miss a rename, calls `look` again a few
// times within a few milliseconds for as long as it finds nothing (gives
// false); elsewhere not at all.
void lookAgainWhereRenamesCanBeMissed(HostCalls& calls, int fd, const std::function<bool()>& look);

// Whether the file system of `fd` is one of those (ext4, XFS, btrfs, and
// tmpfs, which keeps nothing past a power cut anyway) whose fsync of a
// folder puts its names, and the link counts of the files they name, on
// the disk: after it, a file's own fsync under its new name adds nothing.
// Of any other, and where the host cannot say, it is not known.
bool folderSyncKeepsNames(HostCalls& calls, int fd);

// open(2) through `calls` of a name in the folder held open as `folder`.
// Where that folder's file system can miss a rename, an open that finds
// nothing is tried again a few times within a few milliseconds before the
// name counts as missing; elsewhere it counts as missing at once.
int openSeeingRenames(HostCalls& calls, int folder, const char* path, int flags);

}  // namespace kavelo
