// SPDX-License-Identifier: MIT
#pragma once
// New files with no name until complete, or, on a host whose file systems
// cannot make them, with a name from the start: tests of file replacement
// run both ways. And a host whose file systems are FUSE ones.

#include <fcntl.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/host/host_calls.h"

namespace kavelo::testing {

enum class NewFiles : std::uint8_t { Unnamed, Named };

inline std::string nameOfNewFiles(NewFiles kind) { return kind == NewFiles::Unnamed ? "Unnamed" : "Named"; }

// The file system a host's answers stand for: the kernel's own, or a FUSE
// one (as sshfs and bindfs are), which says so in fstatfs's f_type.
enum class FileSystem : std::uint8_t { Kernel, Fuse };

inline constexpr long fuseSuperMagic = 0x65735546;

inline std::string nameOfFileSystem(FileSystem kind) { return kind == FileSystem::Kernel ? "Kernel" : "Fuse"; }

// fstatfs(2) as the host answers it, told as that file system's.
inline int fstatfsAs(FileSystem kind, int fd, struct statfs* info) {
  int result = HostCalls::real().fstatfs(fd, info);
  if (result == 0 && kind == FileSystem::Fuse) info->f_type = fuseSuperMagic;
  return result;
}

// Whether an open asks for an unnamed file where the host has none: it
// is then refused as such a host refuses it.
inline bool refusedAsUnnamed(NewFiles kind, int flags) {
  if (kind == NewFiles::Unnamed || (flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

// The host as it is, but one whose file systems cannot make unnamed files.
class WithoutUnnamedFiles : public HostCalls {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    if (refusedAsUnnamed(NewFiles::Named, flags)) return -1;
    return HostCalls::open(path, flags, mode);
  }
};

}  // namespace kavelo::testing
