// SPDX-License-Identifier: MIT
#pragma once
// A small file system of its own (a tmpfs, which only the superuser can
// mount), for a disk that fills up or that stops taking writes.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temporary_machine.h"

namespace kavelo::testing {

class SmallDisk {
 public:
  // The whole tmpfs option string, for a disk limited in more than its size.
  struct Options {
    std::string text;  // "size=1m,nr_inodes=8", say
  };

  // A disk of `size` bytes: "1m", "64k".
  explicit SmallDisk(const std::string& size) : SmallDisk(Options{"size=" + size}) {}
  explicit SmallDisk(const Options& options) {
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.text.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }

  std::uint64_t freeBytes() const {
    struct statvfs info {};
    if (::statvfs(folder_.path().c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

  // Takes every byte still free but `room` (whole blocks of the disk).
  void fillLeaving(std::uint64_t room) const {
    const std::filesystem::path filler = folder_.path() / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    off_t kept = size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0;
    int ignored = ::ftruncate(fd, kept);
    (void)ignored;
    ::close(fd);
  }

  // From now on nothing on it can be changed, by the superuser neither.
  bool makeReadOnly() const {
    return ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TemporaryFolder folder_;
  bool mounted_ = false;
};

}  // namespace kavelo::testing
