// SPDX-License-Identifier: MIT
#include "support/recording_host_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavelo::testing {

namespace {

using Kind = FileOperation::Kind;

ino_t inodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

bool exists(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

}  // namespace

std::string RecordingHostCalls::underRoot(const char* path) const {
  std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(root_);
  if (relative.empty() || relative.begin()->string() == "..") return {};
  return relative.string();
}

int RecordingHostCalls::open(const char* path, int flags, mode_t mode) {
  bool wasThere = exists(path);
  int fd = HostCalls::open(path, flags, mode);
  if (fd < 0) return fd;
  std::string name = underRoot(path);  // "." for the root itself
  if (name.empty()) return fd;
  int saved = errno;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    opened_[fd] = {inodeOf(fd), {}};
    record({Kind::MakeUnnamed, inodeOf(fd), name, {}, 0, {}});
  } else if ((flags & O_DIRECTORY) != 0) {
    opened_[fd] = {0, name};
  } else {
    opened_[fd] = {inodeOf(fd), {}};
    if ((flags & O_CREAT) != 0 && !wasThere) record({Kind::MakeNamed, inodeOf(fd), name, {}, 0, {}});
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) record({Kind::Cut, inodeOf(fd), {}, {}, 0, {}});
  }
  errno = saved;
  return fd;
}

int RecordingHostCalls::makeUniqueFile(char* pathTemplate) {
  int fd = HostCalls::makeUniqueFile(pathTemplate);
  if (fd < 0) return fd;
  std::string name = underRoot(pathTemplate);
  if (name.empty()) return fd;
  opened_[fd] = {inodeOf(fd), {}};
  record({Kind::MakeNamed, inodeOf(fd), name, {}, 0, {}});
  return fd;
}

ssize_t RecordingHostCalls::write(int fd, const void* bytes, std::size_t count) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  ssize_t written = HostCalls::write(fd, bytes, count);
  auto found = opened_.find(fd);
  if (written <= 0 || found == opened_.end()) return written;
  record({Kind::Write, found->second.inode, {}, {}, at,
          std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(written))});
  return written;
}

int RecordingHostCalls::ftruncate(int fd, off_t length) {
  int result = HostCalls::ftruncate(fd, length);
  auto found = opened_.find(fd);
  if (result == 0 && found != opened_.end()) record({Kind::Cut, found->second.inode, {}, {}, length, {}});
  return result;
}

int RecordingHostCalls::fsync(int fd) {
  int result = HostCalls::fsync(fd);
  auto found = opened_.find(fd);
  if (result != 0 || found == opened_.end()) return result;
  if (!found->second.folder.empty()) {
    record({Kind::SyncFolder, 0, found->second.folder == "." ? std::string() : found->second.folder, {}, 0, {}});
  } else {
    record({Kind::SyncFile, found->second.inode, {}, {}, 0, {}});
  }
  return result;
}

int RecordingHostCalls::close(int fd) {
  opened_.erase(fd);
  return HostCalls::close(fd);
}

int RecordingHostCalls::rename(const char* from, const char* to) {
  int result = HostCalls::rename(from, to);
  std::string fromName = underRoot(from);
  if (result == 0 && !fromName.empty()) record({Kind::Rename, 0, fromName, underRoot(to), 0, {}});
  return result;
}

int RecordingHostCalls::unlink(const char* path) {
  int result = HostCalls::unlink(path);
  std::string name = underRoot(path);
  if (result == 0 && !name.empty()) record({Kind::Unlink, 0, name, {}, 0, {}});
  return result;
}

int RecordingHostCalls::linkDescriptor(int fd, const char* path) {
  int result = HostCalls::linkDescriptor(fd, path);
  std::string name = underRoot(path);
  if (result == 0 && !name.empty()) record({Kind::Link, inodeOf(fd), name, {}, 0, {}});
  return result;
}

}  // namespace kavelo::testing
