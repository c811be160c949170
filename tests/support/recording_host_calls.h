// SPDX-License-Identifier: MIT
#pragma once
// Host calls that do what the host does and keep a record of every call
// that changes what a crash could leave on the disk: files made (named or
// not), writes, cuts, fsyncs of files and of folders, links, renames and
// unlinks. Files are named by their inode, folders and names by their path
// under one root; whatever lies outside the root is passed on unrecorded.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/host_calls.h"
#include "support/unnamed_files.h"

namespace kavelo::testing {

struct FileOperation {
  enum class Kind : std::uint8_t {
    MakeNamed,    // a new empty file `inode` under the name `path`
    MakeUnnamed,  // a new empty file `inode` with no name yet
    Write,        // `bytes` into `inode` at `offset`
    Cut,          // `inode` cut (or grown) to `offset` bytes
    SyncFile,     // fsync of `inode`
    SyncFolder,   // fsync of the folder `path`
    Link,         // `inode` given the name `path`
    Rename,       // the name `path` moved to `to`, replacing what `to` named
    Unlink,       // the name `path` removed
  };
  Kind kind = Kind::Write;
  ino_t inode = 0;
  std::string path;  // relative to the root
  std::string to;
  off_t offset = 0;
  std::string bytes;
};

class RecordingHostCalls final : public HostCalls {
 public:
  // The host as it is, or one without unnamed files, or one that says its
  // file systems are FUSE ones.
  explicit RecordingHostCalls(std::filesystem::path root, NewFiles newFiles = NewFiles::Unnamed,
                              FileSystem fileSystem = FileSystem::Kernel);

  const std::vector<FileOperation>& operations() const { return operations_; }
  // Called right after each operation is recorded, for a test that acts at
  // that very moment (swaps a file, sends a signal).
  std::function<void(const FileOperation&)> afterEach;

  int open(const char* path, int flags, mode_t mode) override;
  int makeUniqueFile(char* pathTemplate) override;
  ssize_t write(int fd, const void* bytes, std::size_t count) override;
  ssize_t copyFileRange(int from, off_t* fromAt, int to, off_t* toAt, std::size_t count) override;
  ssize_t sendFile(int to, int from, off_t* fromAt, std::size_t count) override;
  int ftruncate(int fd, off_t length) override;
  int fsync(int fd) override;
  int fstatfs(int fd, struct statfs* info) override { return fstatfsAs(fileSystem_, fd, info); }
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int linkDescriptor(int fd, const char* path) override;

 private:
  struct Opened {
    ino_t inode = 0;     // a file under the root, else 0
    std::string folder;  // a folder under the root ("." for the root itself), else empty
  };
  // The path relative to the root; empty for one outside it.
  std::string underRoot(const char* path) const;
  Opened openedAs(int fd) const;
  void record(FileOperation operation) {
    operations_.push_back(std::move(operation));
    if (afterEach) afterEach(operations_.back());
  }
  // Records the bytes that a call moved into `fd` at `at` inside the kernel.
  void recordMoved(int fd, off_t at, ssize_t moved);

  NewFiles newFiles_;
  FileSystem fileSystem_;
  std::filesystem::path root_;
  std::filesystem::path realRoot_;  // the same with no symbolic link in it, as the host names open folders
  std::set<ino_t> known_;  // the files under the root that were opened or made
  std::vector<FileOperation> operations_;
};

}  // namespace kavelo::testing
