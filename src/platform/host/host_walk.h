// SPDX-License-Identifier: MIT
#pragma once
// Host paths followed the way this system follows symbolic links: only a
// link that belongs to the user running the program, or to root, is
// followed. A link of anyone else is refused with EACCES, wherever on the
// path it stands, and nothing at its end is opened, read or written. So a
// machine folder that others may write in cannot lead a program to the
// files of its user, and a user's own links (pictures linked in from
// elsewhere, temp.jpg linked to where the desktop looks, a drive folder
// that is a link) work as before.
//
// The walk opens one name at a time with O_PATH | O_NOFOLLOW from the
// descriptor of the folder before it; a link's owner and its target are
// read through the descriptor of that very link (fstat, readlinkat with an
// empty name), so the link that was checked is the link that is followed.
// The kernel never follows a link for the walk: there is no moment in which
// a link swapped in after the check is taken. The folder reached last is
// held open, and what is then done in it is done in that folder, whatever
// has since been put at its path (see HostPlace::path).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/host/host_descriptor.h"

namespace kavelo {

// Whether a symbolic link of this owner is followed: the running user's
// own (effective user) and root's.
bool isTrustedLinkOwner(uid_t owner);

// Whether a name of a file counts as put there by someone this system does
// not follow: with the kernel's protected_hardlinks off, anyone may give
// any file they can reach a name of their own, the runner's secret or
// root's symbolic link, so a file or link with more than one name says
// nothing of who chose this one, whoever owns it. With the protection on
// (the default), the kernel lets only the file's owner, or who may already
// read and write it, make such names, and they are taken as they are.
bool isUntrustedHardLink(const struct stat& info);

enum class LastLink : std::uint8_t {
  Followed,  // a trusted link at the last name leads on to the file at its end
  Kept,      // the last name is taken as it is, a link too
};

// Where a path leads: the folder that holds its last name, held open, and
// that name. With LastLink::Followed the name is never a link: a trusted
// link there has been followed to its end.
class HostPlace {
 public:
  // Walks `path`, absolute or from the folder `at` (AT_FDCWD: the working
  // folder). Every link on the way must be trusted.
  static HostPlace find(int at, const std::filesystem::path& path, LastLink last);
  static HostPlace find(const std::filesystem::path& path, LastLink last);

  // 0, or the host error that stopped the walk: EACCES for a link of
  // another user, ENOENT or ENOTDIR for a folder on the way that is not
  // there or no folder, ELOOP for too many links.
  int error() const { return error_; }
  bool ok() const { return error_ == 0; }
  // Whether the last name is there (as the walk found it).
  bool exists() const { return entry_.valid(); }
  // Whether the last name was reached through a link at the end of the
  // path: then a missing name is a link that leads nowhere.
  bool reachedThroughLink() const { return throughLink_; }

  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  // The last name as a path that the kernel takes to the held folder
  // itself ("/proc/self/fd/7/temp.jpg"), for the calls that want a path;
  // only the name is looked up at the time of the call. Where /proc is
  // not there, the folder's real path as the walk found it.
  std::string path() const;
  std::string folderPath() const;
  // The file itself as such a path, while the place is held; empty when
  // it is not there.
  std::string entryPath() const;

 private:
  int error_ = 0;
  bool throughLink_ = false;
  HostDescriptor folder_;
  std::string folderText_;  // the folder's real path
  std::string name_;
  HostDescriptor entry_;  // O_PATH, of the last name when it is there
};

// open(2) of a path through trusted links only, the last name too (unless
// the flags hold O_EXCL, which never follows one): the descriptor, or -1
// with errno set.
int openThroughTrustedLinks(int at, const std::filesystem::path& path, int flags, mode_t mode = 0);
int openThroughTrustedLinks(const std::filesystem::path& path, int flags, mode_t mode = 0);
// Makes every folder of an absolute path that is missing, one name at a
// time from the folder before it (mkdirat, then openat), through trusted
// links only: a link of another user on the way is refused with EACCES and
// nothing is made at its end. 0 with `reached` holding the last folder
// (O_PATH), or the host error.
int makeFoldersThroughTrustedLinks(const std::filesystem::path& path, HostDescriptor& reached);
// Holds `folder` (a descriptor of it, which this takes) for the rest of
// the process: every walk of an absolute path in it, the folder itself
// too, then starts from this very folder instead of walking its path
// again. What is put at that path since, another user's folder or a link,
// takes no part. A program holds its machine folder once it has judged it;
// a later hold replaces the earlier.
void holdWalkBase(const std::filesystem::path& folder, HostDescriptor held);
// The folder held for `folder`, exactly that path, or -1.
int heldWalkBase(const std::filesystem::path& folder);

// stat(2) the same way: 0, or -1 with errno set.
int statThroughTrustedLinks(int at, const std::filesystem::path& path, struct stat& info);
int statThroughTrustedLinks(const std::filesystem::path& path, struct stat& info);

}  // namespace kavelo
