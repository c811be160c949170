// SPDX-License-Identifier: MIT
#pragma once
// What a crash could leave of a folder, worked out from the record of a run
// (see recording_host_calls.h): after every prefix of the run's file
// operations, every way the writes and the changes of names that no fsync
// had yet made lasting may be lost.
//
// The model of the disk, as pessimistic as POSIX allows and ext4 can be in
// one of its modes:
// - Everything on the disk before the run lasts.
// - A file's bytes last once the file is fsynced. Of the writes and cuts
//   since then, any first few last and the rest are lost (a crash between
//   two writes); or the file keeps its new length with the bytes not yet
//   synced read as zeros (ext4 in data=writeback, where the length reaches
//   the journal before the data).
// - A change of names in a folder (a file made, linked, renamed over
//   another, unlinked) lasts once the folder is fsynced. Of those since
//   then, any may last and any be lost, each one whole (a rename is one
//   change), in any folder: POSIX promises no order (ext4's journal would
//   keep them in order). One that cannot be made without a lost one (the
//   rename of a name whose link was lost) is lost with it. An fsync of a
//   file makes no name of it last, as POSIX does not promise it (ext4
//   would, by committing its journal).
// - A file without a name after the crash is gone, whatever was written.
// - On FUSE (as bindfs passes fsyncs on to the file system below), a
//   folder's fsync makes nothing last; a file's fsync makes its bytes last
//   and the changes of names that gave it its names.
//
// Where the ways to lose are too many, they are sampled (crash_states.cpp
// says how).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/recording_host_calls.h"
#include "support/unnamed_files.h"

namespace kavelo::testing {

struct DiskItem {
  enum class Type : std::uint8_t { File, Folder, Link };
  Type type = Type::File;
  std::shared_ptr<const std::string> bytes;  // a file's contents, a link's target
  ino_t inode = 0;                           // of a file on the real disk
};

// Everything under a root by its path relative to the root.
using DiskImage = std::map<std::string, DiskItem>;

DiskImage imageOf(const std::filesystem::path& root);
// Makes the image at `root`, a folder not there yet. A writer's names are
// given the numbers of the files and folders made (see crash_states.cpp),
// but those of `asTheyAre`.
void makeImage(const DiskImage& image, const std::filesystem::path& root,
               const std::set<std::string>& asTheyAre = {});
// The contents of a file of the image; nullopt when it has no file there.
std::optional<std::string> fileIn(const DiskImage& image, const std::string& path);

// What a crash could leave of entries made without any fsync (folders,
// links and files, as a program makes a folder of its own, by calls that
// are not recorded): any of them, each with its folder, a file empty or
// whole. `made` is what the making left, by path under a root that was
// there before. Beyond a few hundred, a seeded sample.
std::vector<DiskImage> statesOfUnsyncedMaking(const DiskImage& made);

class CrashModel {
 public:
  // `before` is the folder as the run found it.
  CrashModel(const DiskImage& before, const std::vector<FileOperation>& operations,
             FileSystem fileSystem = FileSystem::Kernel);

  // Every distinct state a crash could leave.
  const std::vector<DiskImage>& crashStates() const { return states_; }
  // Whether a crash after the last operation can leave the state of this
  // place among them: once the run has ended, what it did must last.
  bool leftAtTheEnd(std::size_t state) const { return endStates_.contains(state); }
  // Of how many ways to lose (before sampling and with the copies that come
  // out the same) the states were made.
  std::size_t waysConsidered() const { return waysConsidered_; }
  // Every file and link as the record leaves them, by path: what the run
  // left on the disk, if the record holds every change it made.
  const std::map<std::string, std::string>& lastFiles() const { return lastFiles_; }

 private:
  std::vector<DiskImage> states_;
  std::set<std::size_t> endStates_;
  std::map<std::string, std::string> lastFiles_;
  std::size_t waysConsidered_ = 0;
};

}  // namespace kavelo::testing
