// SPDX-License-Identifier: MIT
#include "support/recording_host_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace kavelo::testing {

namespace {

using Kind = FileOperation::Kind;

// lstat does not follow a link, so a symbolic link counts as there even when its target is
// missing.
bool exists(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

// The file services name a folder they hold open by its descriptor
// ("/proc/self/fd/7/temp.jpg"): such a path stands for that folder's own.
std::filesystem::path folderPathOf(const char* path) {
  const std::filesystem::path given = std::filesystem::path(path).lexically_normal();
  const std::filesystem::path descriptors = "/proc/self/fd";
  std::filesystem::path relative = given.lexically_relative(descriptors);
  // A path outside the descriptor folder comes out relative as "..", and that folder itself as
  // "."; both are returned as given, only normalized.
  if (relative.empty() || relative.begin()->string() == ".." || relative.begin()->string() == ".") return given;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::read_symlink(descriptors / *relative.begin(), error);
  if (error) return given;
  for (auto part = std::next(relative.begin()); part != relative.end(); ++part) folder /= *part;
  return folder;
}

}  // namespace

// The root is kept in two forms because callers may name it through a symbolic link, while the
// links under /proc/self/fd give the resolved path.
RecordingHostCalls::RecordingHostCalls(std::filesystem::path root, NewFiles newFiles, FileSystem fileSystem)
    : newFiles_(newFiles),
      fileSystem_(fileSystem),
      root_(root.lexically_normal()),
      realRoot_(std::filesystem::weakly_canonical(root)) {}

// With the root /tmp/m, "/tmp/m/c/a.jpg" gives "c/a.jpg" and the root itself gives "."; an empty
// string means the path lies outside both forms of the root.
std::string RecordingHostCalls::underRoot(const char* path) const {
  const std::filesystem::path named = folderPathOf(path);
  for (const std::filesystem::path& root : {root_, realRoot_}) {
    std::filesystem::path relative = named.lexically_relative(root);
    if (!relative.empty() && relative.begin()->string() != "..") return relative.string();
  }
  return {};
}

// A descriptor is known by what it is open on, not by how it was opened:
// the file services also write through copies of their descriptors.
RecordingHostCalls::Opened RecordingHostCalls::openedAs(int fd) const {
  // The result has an inode for a file already in known_, or a folder name for a directory under
  // the root. Inode 0 with an empty folder means there is nothing to record, which is how the
  // other calls test it.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  if (!S_ISDIR(info.st_mode)) return {known_.contains(info.st_ino) ? info.st_ino : 0, {}};
  std::error_code error;
  std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return {0, error ? std::string() : underRoot(folder.c_str())};
}

int RecordingHostCalls::open(const char* path, int flags, mode_t mode) {
  if (refusedAsUnnamed(newFiles_, flags)) return -1;
  // This has to be asked before the open: afterwards a file made by O_CREAT looks the same as one
  // that was there already.
  bool wasThere = exists(path);
  int fd = HostCalls::open(path, flags, mode);
  if (fd < 0) return fd;
  std::string name = underRoot(path);
  Opened opened = name.empty() ? Opened{} : openedAs(fd);
  struct stat info {};
  // Folders are handed back without a record and stay out of known_; they matter again only when
  // they are synced.
  if (name.empty() || !opened.folder.empty() || ::fstat(fd, &info) != 0) return fd;
  int saved = errno;
  known_.insert(info.st_ino);
  // O_TMPFILE contains the bits of O_DIRECTORY, so the whole mask is compared; a test for any
  // common bit would also match a plain open of a folder.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    record({Kind::MakeUnnamed, info.st_ino, name, {}, 0, {}});
  } else {
    // Opening with O_CREAT and O_TRUNC records MakeNamed and then Cut for a new file, but only Cut
    // for one that was already there.
    if ((flags & O_CREAT) != 0 && !wasThere) record({Kind::MakeNamed, info.st_ino, name, {}, 0, {}});
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) record({Kind::Cut, info.st_ino, {}, {}, 0, {}});
  }
  errno = saved;
  return fd;
}

int RecordingHostCalls::makeUniqueFile(char* pathTemplate) {
  int fd = HostCalls::makeUniqueFile(pathTemplate);
  // The template is looked at after the call, when it holds the name the file was given.
  std::string name = underRoot(pathTemplate);
  struct stat info {};
  if (fd < 0 || name.empty() || ::fstat(fd, &info) != 0) return fd;
  known_.insert(info.st_ino);
  record({Kind::MakeNamed, info.st_ino, name, {}, 0, {}});
  return fd;
}

ssize_t RecordingHostCalls::write(int fd, const void* bytes, std::size_t count) {
  // The offset is taken first because the write moves it on. A short write records only the bytes
  // that were taken: 3 of 10 give a record of 3.
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  ssize_t written = HostCalls::write(fd, bytes, count);
  Opened opened = openedAs(fd);
  if (written <= 0 || opened.inode == 0) return written;
  record({Kind::Write, opened.inode, {}, {}, at,
          std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(written))});
  return written;
}

// These bytes never pass through a buffer of the caller's, so they are read back from the target.
// pread leaves the descriptor's offset where it is, so the caller's next write is not disturbed.
void RecordingHostCalls::recordMoved(int fd, off_t at, ssize_t moved) {
  Opened opened = openedAs(fd);
  if (moved <= 0 || opened.inode == 0) return;
  std::string bytes(static_cast<std::size_t>(moved), '\0');
  ssize_t got = ::pread(fd, bytes.data(), bytes.size(), at);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  record({Kind::Write, opened.inode, {}, {}, at, std::move(bytes)});
}

ssize_t RecordingHostCalls::copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) {
  // The call advances *toAt, or the descriptor's own offset when toAt is null, so the start is
  // noted beforehand.
  off_t at = toAt != nullptr ? *toAt : ::lseek(to, 0, SEEK_CUR);
  ssize_t moved = HostCalls::copyFileRange(from, fromAt, to, toAt, count);
  // Recording makes system calls that can change errno; the caller must see the value the copy
  // itself left.
  int saved = errno;
  recordMoved(to, at, moved);
  errno = saved;
  return moved;
}

ssize_t RecordingHostCalls::sendFile(int to, int from, off_t* fromAt, std::size_t count) {
  off_t at = ::lseek(to, 0, SEEK_CUR);
  ssize_t moved = HostCalls::sendFile(to, from, fromAt, count);
  int saved = errno;
  recordMoved(to, at, moved);
  errno = saved;
  return moved;
}

int RecordingHostCalls::ftruncate(int fd, off_t length) {
  int result = HostCalls::ftruncate(fd, length);
  Opened opened = openedAs(fd);
  // For a Cut the offset field holds the new length: cutting 100 bytes to 40 records 40.
  if (result == 0 && opened.inode != 0) record({Kind::Cut, opened.inode, {}, {}, length, {}});
  return result;
}

int RecordingHostCalls::fsync(int fd) {
  int result = HostCalls::fsync(fd);
  Opened opened = openedAs(fd);
  if (result != 0) return result;
  if (!opened.folder.empty()) {
    // The root, which underRoot gives as ".", is recorded as an empty name; a folder outside the
    // root leaves no record.
    record({Kind::SyncFolder, 0, opened.folder == "." ? std::string() : opened.folder, {}, 0, {}});
  } else if (opened.inode != 0) {
    record({Kind::SyncFile, opened.inode, {}, {}, 0, {}});
  }
  return result;
}

int RecordingHostCalls::rename(const char* from, const char* to) {
  int result = HostCalls::rename(from, to);
  std::string fromName = underRoot(from);
  // A rename is recorded by its names, with inode 0. What counts is that the old name lies under
  // the root; a new name outside it is recorded as empty.
  if (result == 0 && !fromName.empty()) record({Kind::Rename, 0, fromName, underRoot(to), 0, {}});
  return result;
}

int RecordingHostCalls::unlink(const char* path) {
  int result = HostCalls::unlink(path);
  // The name can still be worked out once the file is gone, since only the folder's descriptor is
  // looked up and the last part is taken as written.
  std::string name = underRoot(path);
  if (result == 0 && !name.empty()) record({Kind::Unlink, 0, name, {}, 0, {}});
  return result;
}

int RecordingHostCalls::linkDescriptor(int fd, const char* path) {
  int result = HostCalls::linkDescriptor(fd, path);
  std::string name = underRoot(path);
  Opened opened = openedAs(fd);
  // The inode ties this name to the earlier MakeUnnamed record of the same file.
  if (result == 0 && !name.empty() && opened.inode != 0) record({Kind::Link, opened.inode, name, {}, 0, {}});
  return result;
}

}  // namespace kavelo::testing
