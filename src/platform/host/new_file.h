// SPDX-License-Identifier: MIT
#pragma once
// The new contents of a file, made in the file's own folder and put in its
// place whole, so that a reader sees the old file or the new one and a
// crash at any moment leaves nothing behind once the next writer has run.
//
// Where the file system can, the new file has no name at all (O_TMPFILE)
// until it is complete; it is then linked in under a passing name and
// renamed over the target at once. Elsewhere it has a name from the start:
// a first name that carries the folder's inode number,
// ".kavelo-new-7654321-Ab3dEf", and at once after a passing name.
// Either way the passing name carries the file's own inode number,
// ".kavelo-1234567-Ab3dEf.new", and the writer holds an exclusive flock on
// the file while it has a name. Only such a file is ever taken for one a
// writer left: a regular file with one link whose name has exactly one of
// these forms and gives its own inode number (or its folder's), and whose
// lock nobody holds. No user is likely to give a file such a name, and a
// copy or a link of a leftover is no leftover, so nothing of the user's is
// ever removed.
//
// A replacement takes over the target's owner (where this user may give it
// away), its group (where this user may give it that group: a member of it
// may), permission bits, ACL and other extended attributes. It cannot take
// over the target's other hard links: they keep the old contents.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos/dos_status.h"
#include "platform/host/host_calls.h"

namespace kavelo {

class NewFile {
 public:
  // What the new file takes over from the file it is to replace. A new
  // file of a new name keeps the owner and group it was made with (the
  // folder's group where the folder is setgid): `keepOwner`, `keepGroup`.
  static constexpr uid_t keepOwner = static_cast<uid_t>(-1);
  static constexpr gid_t keepGroup = static_cast<gid_t>(-1);
  struct Likeness {
    mode_t mode = 0;
    uid_t owner = keepOwner;
    gid_t group = keepGroup;
    std::string attributesFrom;  // the file whose extended attributes it gets; none when empty
  };

  NewFile() = default;
  ~NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the new file for `target` in the target's folder, after removing
  // what earlier writers left there. 0, or the host error that refused it.
  int make(HostCalls& calls, const std::string& target, const Likeness& likeness);

  bool made() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Asked right before the new file takes the target's name: true gives
  // the replacement up (a break that came while the file was written out).
  using Withdrawal = bool (*)();

  // Writes the new file out, puts it in place of the target and writes the
  // folder out. On failure, or when `withdrawn` answers true, the target is
  // as it was and nothing is left.
  DosStatus putInPlace(Withdrawal withdrawn = nullptr);
  // Gives the new file up; the target stays as it was.
  void discard();

 private:
  int makeUnnamed(const std::string& folder, mode_t mode);
  int makeNamed(const std::string& folder);
  int nameAfterInode(const std::string& madeAs);
  void takeOver(const Likeness& likeness);
  int linkIn();
  DosStatus syncUnderItsName();

  HostCalls* calls_ = nullptr;
  std::string target_;
  int fd_ = -1;
  int lockFd_ = -1;   // the same open file, holding the lock until the name is gone
  std::string name_;  // the new file's own name, while it has one
};

// The passing name of the new file of this inode number, with the six
// letters that keep one writer's names apart from another's:
// ".kavelo-1234567-Ab3dEf.new".
std::string passingNameFor(ino_t inode, std::string_view letters);

// The first name of a new file made where the file system has no unnamed
// files, in the folder of this inode number: ".kavelo-new-7654321-Ab3dEf".
std::string firstNameFor(ino_t folderInode, std::string_view letters);

// Removes the new files in a folder whose writers are gone (see above).
// What cannot be opened is left alone.
void clearAbandonedFiles(HostCalls& calls, const std::string& folder);

}  // namespace kavelo
