// SPDX-License-Identifier: MIT
#include "platform/host/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/host/missed_renames.h"

namespace kavelo {

namespace {

constexpr std::string_view newFilePrefix = ".kavelo-";
constexpr std::string_view newFileEnding = ".new";
constexpr std::string_view firstNameMark = "new-";
constexpr std::size_t lettersInName = 6;
constexpr int namingTries = 100;

std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the host cannot make unnamed files here (an old kernel, or a
// file system without them), as opposed to refusing this one.
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string randomLetters() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string chosen;
  for (std::size_t i = 0; i < lettersInName; ++i) chosen += letters[pick(generator)];
  return chosen;
}

// Whose inode number a name of KAVELO's own new files gives: a passing
// name gives its file's, a first name its folder's.
enum class InodeOf : std::uint8_t { File, Folder };

struct OwnName {
  std::string_view inode;
  InodeOf of = InodeOf::File;
};

bool allDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The inode number and six letters of "NUMBER-Ab3dEf"; nullopt when the
// text has not that form.
std::optional<std::string_view> inodeBeforeLetters(std::string_view text) {
  if (text.size() < lettersInName + 2 || text[text.size() - lettersInName - 1] != '-') return std::nullopt;
  std::string_view letters = text.substr(text.size() - lettersInName);
  std::string_view digits = text.substr(0, text.size() - lettersInName - 1);
  if (!std::ranges::all_of(letters, isLetterOrDigit) || !allDigits(digits)) return std::nullopt;
  return digits;
}

// The inode number written in a name of the own new files' forms, as the
// writer made it; nullopt for every other name.
std::optional<OwnName> ownNameIn(std::string_view name) {
  if (!name.starts_with(newFilePrefix)) return std::nullopt;
  name.remove_prefix(newFilePrefix.size());
  if (name.starts_with(firstNameMark)) {
    name.remove_prefix(firstNameMark.size());
    std::optional<std::string_view> inode = inodeBeforeLetters(name);
    if (!inode) return std::nullopt;
    return OwnName{*inode, InodeOf::Folder};
  }
  if (!name.ends_with(newFileEnding)) return std::nullopt;
  name.remove_suffix(newFileEnding.size());
  std::optional<std::string_view> inode = inodeBeforeLetters(name);
  if (!inode) return std::nullopt;
  return OwnName{*inode, InodeOf::File};
}

// Whether a name still holds the file open at `fd`.
bool stillNamed(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// Copies every extended attribute the host lets this user set; the ACL is
// one of them (system.posix_acl_access). One that cannot be set is left
// out rather than failing the whole write.
void copyAttributes(const std::string& from, int to) {
  ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::listxattr(from.c_str(), names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (length < 0) continue;
    ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
  }
}

// Removes one file another writer left, if it has none any more and is
// the file its name was made for. The lock tells the first: a writer
// holds it for as long as the file has a name. The name tells the second:
// it gives the inode number of the file it was made for (or of its
// folder), which a copy, a file made anew under that name, or a file of
// the user's has not.
void clearIfAbandoned(HostCalls& calls, const std::string& path, std::string_view expected, InodeOf of,
                      ino_t folderInode) {
  int fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return;
  struct stat opened {};
  if (calls.fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
      std::to_string(of == InodeOf::File ? opened.st_ino : folderInode) == expected &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
    calls.unlink(path.c_str());
  }
  calls.close(fd);
}

}  // namespace

std::string firstNameFor(ino_t folderInode, std::string_view letters) {
  std::string name(newFilePrefix);
  name += firstNameMark;
  name += std::to_string(folderInode);
  name += '-';
  name += letters;
  return name;
}

std::string passingNameFor(ino_t inode, std::string_view letters) {
  std::string name(newFilePrefix);
  name += std::to_string(inode);
  name += '-';
  name += letters;
  name += newFileEnding;
  return name;
}

void clearAbandonedFiles(HostCalls& calls, const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  struct stat folderInfo {};
  if (::fstat(::dirfd(listing), &folderInfo) != 0) {
    ::closedir(listing);
    return;
  }
  struct Found {
    std::string path;
    std::string inode;
    InodeOf of;
  };
  std::vector<Found> found;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::optional<OwnName> own = ownNameIn(entry->d_name)) {
      found.push_back({folder + "/" + entry->d_name, std::string(own->inode), own->of});
    }
  }
  ::closedir(listing);
  for (const Found& one : found) clearIfAbandoned(calls, one.path, one.inode, one.of, folderInfo.st_ino);
}

NewFile::~NewFile() { discard(); }

NewFile::NewFile(NewFile&& other) noexcept
    : calls_(other.calls_),
      target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      name_(std::exchange(other.name_, {})) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this == &other) return *this;
  discard();
  calls_ = other.calls_;
  target_ = std::move(other.target_);
  fd_ = std::exchange(other.fd_, -1);
  lockFd_ = std::exchange(other.lockFd_, -1);
  name_ = std::exchange(other.name_, {});
  return *this;
}

int NewFile::make(HostCalls& calls, const std::string& target, const Likeness& likeness) {
  discard();
  calls_ = &calls;
  target_ = target;
  std::string folder = folderOf(target);
  clearAbandonedFiles(calls, folder);
  int error = makeUnnamed(folder, likeness.mode);
  if (error != 0 && unnamedFilesUnsupported(error)) error = makeNamed(folder);
  if (error != 0) return error;
  // Close-on-exec from the start: a program started in between must not
  // hold the lock, or this file would never look abandoned once it is.
  lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lockFd_ < 0) {
    error = errno;
    discard();
    return error;
  }
  takeOver(likeness);
  if (calls.fchmod(fd_, likeness.mode) != 0) {
    error = errno;
    discard();
    return error;
  }
  if (!likeness.attributesFrom.empty()) copyAttributes(likeness.attributesFrom, fd_);
  return 0;
}

int NewFile::makeUnnamed(const std::string& folder, mode_t mode) {
  int fd = calls_->open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
  if (fd < 0) return errno;
  // Locked before it can have a name, so no other writer takes it for left over.
  ::flock(fd, LOCK_EX);
  fd_ = fd;
  return 0;
}

// A named file is made under a first name, as its inode is not known
// before: ".kavelo-new-" with the inode number of the folder and six
// letters, ".kavelo-new-7654321-Ab3dEf". The clean-up takes such a file
// for left over on the same terms as a passing name, the folder's inode
// standing for the file's own: a file of the user's is not named after the
// folder's inode, and a copy of the folder has another. The lock is taken
// the moment the file is there; should a clean-up have taken the file in
// that moment, its name is gone, and another file is made.
int NewFile::makeNamed(const std::string& folder) {
  struct stat folderInfo {};
  if (calls_->stat(folder.c_str(), &folderInfo) != 0) return errno;
  for (int attempt = 0; attempt < namingTries; ++attempt) {
    std::string made = folder + "/" + firstNameFor(folderInfo.st_ino, "XXXXXX");
    int fd = calls_->makeUniqueFile(made.data());
    if (fd < 0) return errno;
    ::flock(fd, LOCK_EX);
    fd_ = fd;
    name_ = made;
    if (!stillNamed(fd, made)) {
      name_.clear();
      calls_->close(std::exchange(fd_, -1));
      continue;
    }
    if (int error = nameAfterInode(made); error != 0) {
      discard();
      return error;
    }
    return 0;
  }
  return EEXIST;
}

// Renames the named new file to the passing name of its inode. A name
// already there is left alone: rename would replace it.
int NewFile::nameAfterInode(const std::string& madeAs) {
  struct stat opened {};
  if (calls_->fstat(fd_, &opened) != 0) return errno;
  for (int attempt = 0; attempt < namingTries; ++attempt) {
    std::string name = folderOf(madeAs) + "/" + passingNameFor(opened.st_ino, randomLetters());
    struct stat there {};
    if (::lstat(name.c_str(), &there) == 0 || errno != ENOENT) continue;
    if (calls_->rename(madeAs.c_str(), name.c_str()) != 0) return errno;
    name_ = name;
    return 0;
  }
  return EEXIST;
}

// Owner first: a change of owner may clear set-id bits that the mode then
// puts back. Only the superuser can give a file away; others keep theirs,
// and still give it the old file's group where they are a member of it, so
// that a file of a group's shared folder stays the group's.
void NewFile::takeOver(const Likeness& likeness) {
  struct stat info {};
  if (calls_->fstat(fd_, &info) != 0) return;
  const uid_t owner = likeness.owner == keepOwner || likeness.owner == info.st_uid ? keepOwner : likeness.owner;
  const gid_t group = likeness.group == keepGroup || likeness.group == info.st_gid ? keepGroup : likeness.group;
  if (owner == keepOwner && group == keepGroup) return;
  if (calls_->fchown(fd_, owner, group) == 0 || owner == keepOwner || group == keepGroup) return;
  calls_->fchown(fd_, keepOwner, group);
}

// Gives an unnamed file its passing name, locked all the while.
int NewFile::linkIn() {
  struct stat made {};
  if (calls_->fstat(lockFd_, &made) != 0) return errno;
  for (int attempt = 0; attempt < namingTries; ++attempt) {
    std::string name = folderOf(target_) + "/" + passingNameFor(made.st_ino, randomLetters());
    if (calls_->linkDescriptor(lockFd_, name.c_str()) == 0) {
      name_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

DosStatus NewFile::putInPlace(Withdrawal withdrawn) {
  auto failed = [this](int error) {
    DosStatus status = dosStatusFromHostError(error, HostStep::Close);
    discard();
    return status;
  };
  if (calls_->fsync(fd_) != 0) return failed(errno);
  // The lock stays with the second descriptor, so closing this one can
  // report what the host could not write.
  int fd = std::exchange(fd_, -1);
  if (calls_->close(fd) != 0 && errno != EINTR) return failed(errno);
  // Writing out can take long: a break that came meanwhile still keeps the
  // old file.
  if (withdrawn != nullptr && withdrawn()) return failed(EINTR);
  if (name_.empty()) {
    if (int error = linkIn(); error != 0) return failed(error);
  }
  if (calls_->rename(name_.c_str(), target_.c_str()) != 0) return failed(errno);
  name_.clear();
  // The new contents are in place now; a failure from here on means only
  // that the change may not be on the disk yet.
  DosStatus status = syncFolder(*calls_, folderOf(target_));
  if (status.ok()) status = syncUnderItsName();
  calls_->close(std::exchange(lockFd_, -1));
  return status;
}

// Some file systems do not pass a folder's fsync on to the disk they keep
// their files on (FUSE ones, sshfs and bindfs among them), so the rename
// would not outlast a power cut; an fsync of the file under its new name
// makes it last there. Where the folder's fsync is known to have done it
// already, with the file's new link, it is not made: it would find
// nothing left to write, but ext4 still sends the disk a flush of its
// cache for it, a millisecond on a quiet disk and tens on a busy one.
DosStatus NewFile::syncUnderItsName() {
  if (folderSyncKeepsNames(*calls_, lockFd_)) return DosStatus::success();
  if (calls_->fsync(lockFd_) != 0 && errno != EINVAL) return hostFailure(HostStep::Close);
  return DosStatus::success();
}

void NewFile::discard() {
  if (calls_ == nullptr) return;
  // The name goes while the lock is still held.
  if (!name_.empty()) calls_->unlink(name_.c_str());
  name_.clear();
  if (fd_ >= 0) calls_->close(std::exchange(fd_, -1));
  if (lockFd_ >= 0) calls_->close(std::exchange(lockFd_, -1));
}

}  // namespace kavelo
