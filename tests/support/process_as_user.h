// SPDX-License-Identifier: MIT
#pragma once
// Runs a built program as another user, the way that user's shell would,
// with standard output redirected: for what only an ordinary user meets
// (the superuser passes every permission of a folder). Only the superuser
// can start a program as someone else.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace kavelo::testing {

// The user and group that own nothing on an ordinary system.
inline constexpr uid_t nobodyUser = 65534;
inline constexpr gid_t nobodyGroup = 65534;

// exitStatus is 126 when the program could not be started as that user,
// a member of `memberOf` besides its own group.
ProcessResult runProcessAsUser(const std::string& binary, const ProcessOptions& options, uid_t user, gid_t group,
                               const std::vector<gid_t>& memberOf = {});

// A copy of a built program in `folder` (made if missing, open to all)
// for that user to start: the build may lie in a folder that only its
// owner can enter, a checkout under /root say. Empty when the user cannot
// reach even the copy, because a folder above `folder` is closed to them.
std::string copyThatUserCanRun(const std::string& binary, const std::filesystem::path& folder, uid_t user,
                               gid_t group);

}  // namespace kavelo::testing
