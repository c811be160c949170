// SPDX-License-Identifier: MIT
#include "platform/host/host_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelo {

namespace {

// As many links as the kernel follows on one path.
constexpr int mostLinks = 40;
// A link put at the last name between the walk and the open sends the
// open back to the walk; one that keeps coming gives up as a loop.
constexpr int mostAttempts = 8;

std::vector<std::string> namesOf(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view name = path.substr(start, i - start);
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = i + 1;
  }
  return names;
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string parentOf(const std::string& folder) {
  std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return folder;
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// /proc/self/fd/N takes the kernel to the open file N itself, however its
// path has changed since.
bool descriptorsHavePaths() { return ::access("/proc/self/fd", X_OK) == 0; }

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The folder that walks of the paths in it start from.
struct WalkBase {
  std::vector<std::string> names;  // of its path
  std::string text;
  HostDescriptor folder;
};

WalkBase& walkBase() {
  static WalkBase base;
  return base;
}

// Where an absolute path's walk starts: the held folder when the path lies
// in it (its names then taken off the front of `names`), else "/".
HostDescriptor startOfAbsolute(std::vector<std::string>& names, std::string& text) {
  const WalkBase& base = walkBase();
  if (base.folder.valid() && names.size() >= base.names.size() &&
      std::equal(base.names.begin(), base.names.end(), names.begin())) {
    HostDescriptor start(::fcntl(base.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (start.valid()) {
      names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(base.names.size()));
      text = base.text;
      return start;
    }
  }
  text = "/";
  return HostDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Where a walk stands: a folder, held open, and its real path.
struct Walk {
  HostDescriptor folder;
  std::string text;
  int linksLeft = mostLinks;
};

int startAt(Walk& walk, int at) {
  walk.folder = HostDescriptor(::openat(at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::error_code ignored;
  walk.text = at == AT_FDCWD ? std::filesystem::current_path(ignored).string() : descriptorPath(at);
  return walk.folder.valid() ? 0 : errno;
}

// Whether the kernel keeps users from naming the files of others; where it
// cannot say, it is taken to.
bool hardLinksProtected() {
  HostDescriptor setting(::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC));
  char value = '1';
  if (!setting.valid() || ::read(setting.get(), &value, 1) != 1) return true;
  return value != '0';
}

// The target of a link, when its owner is one this system follows. The
// owner comes from the same descriptor as the target.
int trustedTarget(Walk& walk, int link, const struct stat& info, std::string& target) {
  if (!isTrustedLinkOwner(info.st_uid) || isUntrustedHardLink(info)) return EACCES;
  if (walk.linksLeft-- == 0) return ELOOP;
  std::string buffer(PATH_MAX, '\0');
  ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == buffer.size()) return ENAMETOOLONG;
  buffer.resize(static_cast<std::size_t>(length));
  if (buffer.empty()) return ENOENT;
  target = std::move(buffer);
  return 0;
}

int enterPath(Walk& walk, const std::string& path);

// Steps into one name of the walk's folder: a folder, or a trusted link
// that leads to one.
int enterName(Walk& walk, const std::string& name) {
  if (name == "..") {
    HostDescriptor up(::openat(walk.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!up.valid()) return errno;
    walk.folder = std::move(up);
    walk.text = parentOf(walk.text);
    return 0;
  }
  HostDescriptor entry(::openat(walk.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid()) return errno;
  struct stat info {};
  if (::fstat(entry.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) {
    walk.folder = std::move(entry);
    walk.text = joined(walk.text, name);
    return 0;
  }
  if (!S_ISLNK(info.st_mode)) return ENOTDIR;
  std::string target;
  if (int error = trustedTarget(walk, entry.get(), info, target); error != 0) return error;
  return enterPath(walk, target);
}

// Enters every name of the path but the last, which it gives: "." for a
// path of no names, as "/" is.
int enterAllButLast(Walk& walk, const std::string& path, std::string& last) {
  std::vector<std::string> names = namesOf(path);
  if (path.starts_with('/')) {
    walk.folder = startOfAbsolute(names, walk.text);
    if (!walk.folder.valid()) return errno;
  }
  last = ".";
  if (!names.empty()) {
    last = std::move(names.back());
    names.pop_back();
  }
  for (const std::string& name : names) {
    if (int error = enterName(walk, name); error != 0) return error;
  }
  if (last == "..") {
    if (int error = enterName(walk, last); error != 0) return error;
    last = ".";
  }
  return 0;
}

int enterPath(Walk& walk, const std::string& path) {
  std::string last;
  if (int error = enterAllButLast(walk, path, last); error != 0) return error;
  return last == "." ? 0 : enterName(walk, last);
}

}  // namespace

bool isTrustedLinkOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool isUntrustedHardLink(const struct stat& info) {
  if (info.st_nlink <= 1 || (!S_ISLNK(info.st_mode) && !S_ISREG(info.st_mode))) return false;
  return !hardLinksProtected();
}

HostPlace HostPlace::find(int at, const std::filesystem::path& path, LastLink last) {
  HostPlace place;
  Walk walk;
  const std::string& text = path.native();
  auto failed = [&place](int error) {
    place.error_ = error;
    return std::move(place);
  };
  if (!text.starts_with('/')) {
    if (int error = startAt(walk, at); error != 0) return failed(error);
  }
  std::string name;
  if (int error = enterAllButLast(walk, text, name); error != 0) return failed(error);
  for (;;) {
    HostDescriptor entry(::openat(walk.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
      // A name not there is still a place: that of a file to be made.
      if (errno != ENOENT) return failed(errno);
      break;
    }
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) return failed(errno);
    if (!S_ISLNK(info.st_mode) || last == LastLink::Kept) {
      place.entry_ = std::move(entry);
      break;
    }
    std::string target;
    if (int error = trustedTarget(walk, entry.get(), info, target); error != 0) return failed(error);
    place.throughLink_ = true;
    if (int error = enterAllButLast(walk, target, name); error != 0) return failed(error);
  }
  place.folder_ = std::move(walk.folder);
  place.folderText_ = std::move(walk.text);
  place.name_ = std::move(name);
  return place;
}

HostPlace HostPlace::find(const std::filesystem::path& path, LastLink last) { return find(AT_FDCWD, path, last); }

std::string HostPlace::folderPath() const {
  return descriptorsHavePaths() ? descriptorPath(folder_.get()) : folderText_;
}

std::string HostPlace::path() const { return joined(folderPath(), name_); }

std::string HostPlace::entryPath() const {
  if (!entry_.valid()) return {};
  return descriptorsHavePaths() ? descriptorPath(entry_.get()) : joined(folderText_, name_);
}

int openThroughTrustedLinks(int at, const std::filesystem::path& path, int flags, mode_t mode) {
  // O_CREAT | O_EXCL makes a new name and never follows what is there.
  const LastLink last = (flags & O_EXCL) != 0 ? LastLink::Kept : LastLink::Followed;
  for (int attempt = 0; attempt < mostAttempts; ++attempt) {
    HostPlace place = HostPlace::find(at, path, last);
    if (!place.ok()) {
      errno = place.error();
      return -1;
    }
    int fd = ::openat(place.folder(), place.name().c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 && (flags & O_PATH) == 0) return fd;
    if (fd >= 0) {
      // O_PATH with O_NOFOLLOW opens a link rather than refusing it.
      struct stat info {};
      if (::fstat(fd, &info) == 0 && !S_ISLNK(info.st_mode)) return fd;
      ::close(fd);
      continue;
    }
    if (errno != ELOOP) return -1;
  }
  errno = ELOOP;
  return -1;
}

int openThroughTrustedLinks(const std::filesystem::path& path, int flags, mode_t mode) {
  return openThroughTrustedLinks(AT_FDCWD, path, flags, mode);
}

int makeFoldersThroughTrustedLinks(const std::filesystem::path& path, HostDescriptor& reached) {
  if (!path.is_absolute()) return EINVAL;
  std::vector<std::string> names = namesOf(path.native());
  std::string text;
  HostDescriptor folder = startOfAbsolute(names, text);
  if (!folder.valid()) return errno;
  for (const std::string& name : names) {
    constexpr int asFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
    HostDescriptor next(openThroughTrustedLinks(folder.get(), name, asFolder));
    if (!next.valid() && errno == ENOENT) {
      // Made where it is missing; one made meanwhile by another program
      // is as good, and a link that leads nowhere stays missing.
      if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = HostDescriptor(openThroughTrustedLinks(folder.get(), name, asFolder));
    }
    if (!next.valid()) return errno;
    folder = std::move(next);
  }
  reached = std::move(folder);
  return 0;
}

void holdWalkBase(const std::filesystem::path& folder, HostDescriptor held) {
  WalkBase& base = walkBase();
  base.names = namesOf(folder.lexically_normal().native());
  base.text = folder.lexically_normal().string();
  base.folder = std::move(held);
}

int heldWalkBase(const std::filesystem::path& folder) {
  const WalkBase& base = walkBase();
  if (!base.folder.valid() || namesOf(folder.lexically_normal().native()) != base.names) return -1;
  return base.folder.get();
}

int statThroughTrustedLinks(int at, const std::filesystem::path& path, struct stat& info) {
  HostDescriptor fd(openThroughTrustedLinks(at, path, O_PATH | O_CLOEXEC));
  if (!fd.valid()) return -1;
  return ::fstat(fd.get(), &info);
}

int statThroughTrustedLinks(const std::filesystem::path& path, struct stat& info) {
  return statThroughTrustedLinks(AT_FDCWD, path, info);
}

}  // namespace kavelo
