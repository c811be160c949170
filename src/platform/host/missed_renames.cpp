// SPDX-License-Identifier: MIT
#include "platform/host/missed_renames.h"

#include <sys/statfs.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kavelo {

namespace {

// f_type of every FUSE file system (FUSE_SUPER_MAGIC in linux/magic.h).
constexpr long fuseMagic = 0x65735546;

// The waits before each new try: all of them together a few milliseconds,
// far longer than a rename takes, short enough to go unnoticed.
constexpr std::chrono::microseconds waitsBeforeTries[] = {std::chrono::microseconds(200),
                                                          std::chrono::microseconds(500),
                                                          std::chrono::milliseconds(1), std::chrono::milliseconds(2)};

// f_type of the file systems whose folder fsync writes out the folder's
// names with the files' links (linux/magic.h).
constexpr unsigned long namesKeptByFolderSync[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
};

}  // namespace

bool folderSyncKeepsNames(HostCalls& calls, int fd) {
  struct statfs info {};
  if (calls.fstatfs(fd, &info) != 0) return false;
  for (unsigned long type : namesKeptByFolderSync) {
    if (static_cast<unsigned long>(info.f_type) == type) return true;
  }
  return false;
}

bool renamesCanBeMissed(HostCalls& calls, int fd) {
  struct statfs info {};
  return calls.fstatfs(fd, &info) == 0 && static_cast<long>(info.f_type) == fuseMagic;
}

void lookAgainWhereRenamesCanBeMissed(HostCalls& calls, int fd, const std::function<bool()>& look) {
  if (!renamesCanBeMissed(calls, fd)) return;
  for (std::chrono::microseconds wait : waitsBeforeTries) {
    std::this_thread::sleep_for(wait);
    if (look()) return;
  }
}

int openSeeingRenames(HostCalls& calls, int folder, const char* path, int flags) {
  int fd = calls.open(path, flags, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  int error = ENOENT;
  lookAgainWhereRenamesCanBeMissed(calls, folder, [&] {
    fd = calls.open(path, flags, 0);
    error = errno;
    return fd >= 0 || error != ENOENT;
  });
  if (fd < 0) errno = error;
  return fd;
}

}  // namespace kavelo
