// SPDX-License-Identifier: MIT
#pragma once
// The host's users by number: a user's name and home folder, as the
// system's user database has them.
//
// KAVELO's programs are linked static, and a static program cannot load
// the name services of the C library it runs beside (their modules belong
// to the shared C library of the day, not to the copy linked in). So the
// database is read as the name services read it: the file /etc/passwd
// first, as their "files" source, and for a user not in it (one of a
// directory: LDAP, SSSD, systemd-homed) the system's own getent, which
// asks every source the system is set up with.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

struct HostUser {
  std::string name;
  std::string home;
};

// Where the entries are read from: the system's, unless a test says.
struct UserSources {
  std::filesystem::path passwdFile = "/etc/passwd";
  // Tried in turn; only the first that starts is asked.
  std::vector<std::filesystem::path> getentPrograms = {"/usr/bin/getent", "/bin/getent"};
};

// The user of that number, or nothing when no source knows it.
std::optional<HostUser> lookUpUser(uid_t user, const UserSources& sources = {});

// The user a line of the database ("name:password:uid:gid:gecos:home:shell")
// is, when it is the entry of that number.
std::optional<HostUser> userInEntry(std::string_view line, uid_t user);

}  // namespace kavelo
