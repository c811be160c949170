// SPDX-License-Identifier: MIT
#include "support/crash_states.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <stdexcept>
#include <unordered_map>

namespace kavelo::testing {

namespace {

using Bytes = std::shared_ptr<const std::string>;
using Kind = FileOperation::Kind;

// Beyond these, the ways to lose are sampled (seeded, the all-kept and
// all-lost among them) rather than all tried: the choices of the changes of
// names at one moment, those of the files' bytes for one choice of names,
// and the versions of one file's bytes (of more than nine, the first two,
// the last three and three spread between are tried: the states between
// differ only in how much of one unsynced file is there).
constexpr std::size_t mostNameChoices = 64;
constexpr std::size_t mostByteChoices = 32;
constexpr std::size_t mostVersionsOfOneFile = 9;
constexpr std::uint32_t samplingSeed = 20261225;

// The bytes after one write or cut.
std::string changedBytes(const std::string& old, const FileOperation& operation) {
  std::string bytes = old;
  auto offset = static_cast<std::size_t>(operation.offset);
  if (operation.kind == Kind::Cut) {
    bytes.resize(offset, '\0');
    return bytes;
  }
  if (bytes.size() < offset + operation.bytes.size()) bytes.resize(offset + operation.bytes.size(), '\0');
  bytes.replace(offset, operation.bytes.size(), operation.bytes);
  return bytes;
}

struct Inode {
  DiskItem::Type type = DiskItem::Type::File;
  Bytes durable;
  std::vector<Bytes> after;  // the bytes after each write or cut since the file was last synced
  Bytes live() const { return after.empty() ? durable : after.back(); }
};

struct NameChange {
  Kind kind = Kind::Link;  // Link (a name given, also for a file made), Rename or Unlink
  std::string name;
  std::string to;
  int inode = -1;  // the file given, moved or left by the change; -1 for a name that was not there
};

using Names = std::map<std::string, int>;

void applyChange(Names& names, const NameChange& change) {
  if (change.kind == Kind::Link) {
    names[change.name] = change.inode;
  } else if (change.kind == Kind::Unlink) {
    names.erase(change.name);
  } else if (change.name != change.to) {
    auto from = names.find(change.name);
    if (from == names.end()) return;
    names[change.to] = from->second;
    names.erase(change.name);
  }
}

struct Folder {
  Names durable;
  Names live;
  std::vector<NameChange> pending;  // since the folder was last synced
};

std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }
std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Every combination of the choices, counted from 0 below each limit, or a
// seeded sample of them (the all-lowest and all-highest among them) when
// there are more than `most`.
std::vector<std::vector<std::size_t>> combinations(const std::vector<std::size_t>& limits, std::size_t most,
                                                   std::mt19937& random) {
  std::size_t total = 1;
  for (std::size_t limit : limits) total = std::min(total * limit, most + 1);
  std::vector<std::vector<std::size_t>> all;
  if (total <= most) {
    std::vector<std::size_t> choice(limits.size(), 0);
    for (;;) {
      all.push_back(choice);
      std::size_t at = 0;
      while (at < limits.size() && ++choice[at] == limits[at]) choice[at++] = 0;
      if (at == limits.size()) return all;
    }
  }
  all.emplace_back(limits.size(), 0);
  std::vector<std::size_t> highest;
  for (std::size_t limit : limits) highest.push_back(limit - 1);
  all.push_back(highest);
  while (all.size() < most) {
    std::vector<std::size_t> choice;
    for (std::size_t limit : limits) choice.push_back(std::uniform_int_distribution<std::size_t>(0, limit - 1)(random));
    all.push_back(choice);
  }
  return all;
}

// The versions of one file's bytes a crash could leave, a few of them when
// there are many.
std::vector<Bytes> versionsToTry(const Inode& inode, std::vector<Bytes>& kept) {
  std::vector<Bytes> versions{inode.durable};
  std::size_t count = inode.after.size();
  for (std::size_t at = 0; at < count; ++at) {
    bool edge = at < 2 || at + 3 > count;
    bool spread = count > mostVersionsOfOneFile && at % (count / 3 + 1) == 0;
    if (count <= mostVersionsOfOneFile || edge || spread) versions.push_back(inode.after[at]);
  }
  // The new length, with nothing of what was not synced.
  auto zeros = std::make_shared<std::string>(*inode.durable);
  zeros->resize(inode.live()->size(), '\0');
  if (zeros->size() > inode.durable->size()) {
    kept.push_back(zeros);
    versions.push_back(zeros);
  }
  return versions;
}

class Disk {
 public:
  Disk(const DiskImage& image, FileSystem fileSystem) : fileSystem_(fileSystem) {
    folders_[""];
    for (const auto& [path, item] : image) {
      if (item.type == DiskItem::Type::Folder) {
        folders_[path];
        continue;
      }
      int inode = newInode(item.type, item.bytes);
      if (item.inode != 0) byHost_[item.inode] = inode;
      Folder& folder = folders_[folderOf(path)];
      folder.durable[nameOf(path)] = inode;
      folder.live[nameOf(path)] = inode;
    }
  }

  void apply(const FileOperation& operation) {
    switch (operation.kind) {
      case Kind::MakeNamed:
        byHost_[operation.inode] = newInode(DiskItem::Type::File, empty());
        changeNames(operation.path, {Kind::Link, nameOf(operation.path), {}, byHost_[operation.inode]});
        return;
      case Kind::MakeUnnamed:
        byHost_[operation.inode] = newInode(DiskItem::Type::File, empty());
        return;
      case Kind::Write:
      case Kind::Cut: {
        Inode& inode = inodeOf(operation.inode);
        inode.after.push_back(keep(changedBytes(*inode.live(), operation)));
        return;
      }
      case Kind::SyncFile: {
        Inode& inode = inodeOf(operation.inode);
        inode.durable = inode.live();
        inode.after.clear();
        if (fileSystem_ == FileSystem::Fuse) makeNamesOfFileLast(byHost_.at(operation.inode));
        return;
      }
      case Kind::SyncFolder: {
        if (fileSystem_ == FileSystem::Fuse) return;
        Folder& folder = folders_[operation.path];
        folder.durable = folder.live;
        folder.pending.clear();
        return;
      }
      case Kind::Link:
        changeNames(operation.path, {Kind::Link, nameOf(operation.path), {}, byHost_.at(operation.inode)});
        return;
      case Kind::Rename:
        if (folderOf(operation.path) != folderOf(operation.to)) throw std::logic_error("a rename between folders");
        changeNames(operation.path, {Kind::Rename, nameOf(operation.path), nameOf(operation.to), -1});
        return;
      case Kind::Unlink:
        changeNames(operation.path, {Kind::Unlink, nameOf(operation.path), {}, -1});
        return;
    }
  }

  // Every file (and link) as the run sees it now, by its path.
  std::map<std::string, std::string> liveFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& [path, folder] : folders_)
      for (const auto& [name, inode] : folder.live) {
        files[joined(path, name)] = *inodes_[static_cast<std::size_t>(inode)].live();
      }
    return files;
  }

  // Every way a crash now could leave the disk, handed over one by one:
  // each file by its path, with its bytes.
  void eachCrash(std::mt19937& random, const std::function<void(const std::map<std::string, const Inode*>&,
                                                                const std::map<int, Bytes>&)>& give) {
    // Each change of names not yet synced is kept or lost on its own.
    std::vector<std::pair<std::string, const NameChange*>> changes;
    for (const auto& [path, folder] : folders_)
      for (const NameChange& change : folder.pending) changes.emplace_back(path, &change);
    std::vector<std::size_t> limits(changes.size(), 2);
    for (const std::vector<std::size_t>& kept : combinations(limits, mostNameChoices, random)) {
      std::map<std::string, Names> names;
      for (const auto& [path, folder] : folders_) names[path] = folder.durable;
      for (std::size_t at = 0; at < changes.size(); ++at) {
        if (kept[at] == 1) applyChange(names[changes[at].first], *changes[at].second);
      }
      std::map<std::string, const Inode*> files;
      std::vector<int> unsynced;
      for (const auto& [folder, inFolder] : names) {
        for (const auto& [name, inode] : inFolder) {
          const Inode& file = inodes_[static_cast<std::size_t>(inode)];
          files[joined(folder, name)] = &file;
          if (!file.after.empty() && std::find(unsynced.begin(), unsynced.end(), inode) == unsynced.end()) {
            unsynced.push_back(inode);
          }
        }
      }
      std::vector<std::vector<Bytes>> versions;
      std::vector<std::size_t> versionLimits;
      for (int inode : unsynced) {
        versions.push_back(versionsToTry(inodes_[static_cast<std::size_t>(inode)], kept_));
        versionLimits.push_back(versions.back().size());
      }
      for (const std::vector<std::size_t>& chosen : combinations(versionLimits, mostByteChoices, random)) {
        std::map<int, Bytes> bytes;
        for (std::size_t at = 0; at < unsynced.size(); ++at) bytes[unsynced[at]] = versions[at][chosen[at]];
        give(files, bytes);
      }
    }
  }

  const std::map<std::string, Folder>& folders() const { return folders_; }
  int inodeNumber(const Inode* inode) const { return static_cast<int>(inode - inodes_.data()); }

 private:
  int newInode(DiskItem::Type type, Bytes bytes) {
    inodes_.push_back({type, std::move(bytes), {}});
    return static_cast<int>(inodes_.size() - 1);
  }
  Bytes keep(std::string bytes) {
    kept_.push_back(std::make_shared<const std::string>(std::move(bytes)));
    return kept_.back();
  }
  Bytes empty() { return keep({}); }
  Inode& inodeOf(ino_t host) {
    auto found = byHost_.find(host);
    if (found == byHost_.end()) throw std::logic_error("a write to a file the record never made");
    return inodes_[static_cast<std::size_t>(found->second)];
  }
  void changeNames(const std::string& path, NameChange change) {
    Folder& folder = folders_[folderOf(path)];
    if (change.kind != Kind::Link) {
      auto named = folder.live.find(change.name);
      change.inode = named == folder.live.end() ? -1 : named->second;
    }
    applyChange(folder.live, change);
    folder.pending.push_back(std::move(change));
  }
  // On FUSE, the fsync of a file is passed on to the file below, whose
  // own file system then makes lasting the changes of names that gave it
  // its names, in every folder (and, ext4 with its journal, every other
  // change too, which the model does not count on).
  void makeNamesOfFileLast(int inode) {
    for (auto& [path, folder] : folders_) {
      std::vector<NameChange> still;
      for (NameChange& change : folder.pending) {
        if (change.inode == inode) {
          applyChange(folder.durable, change);
        } else {
          still.push_back(std::move(change));
        }
      }
      folder.pending = std::move(still);
    }
  }

  FileSystem fileSystem_;
  std::vector<Inode> inodes_;  // grows only while the record is applied, never while crashes are made
  std::map<ino_t, int> byHost_;
  std::map<std::string, Folder> folders_;
  std::vector<Bytes> kept_;  // every version ever made, so that none's address is used again
};

// A digest of a file's bytes, worked out once for each version.
class Digests {
 public:
  std::size_t of(const Bytes& bytes) {
    auto found = digests_.find(bytes.get());
    if (found != digests_.end()) return found->second;
    return digests_[bytes.get()] = std::hash<std::string>{}(*bytes);
  }

 private:
  std::unordered_map<const std::string*, std::size_t> digests_;
};

}  // namespace

DiskImage imageOf(const std::filesystem::path& root) {
  DiskImage image;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      auto target = std::make_shared<const std::string>(std::filesystem::read_symlink(entry));
      image[path] = {DiskItem::Type::Link, target, 0};
    } else if (entry.is_directory()) {
      image[path] = {DiskItem::Type::Folder, nullptr, 0};
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      image[path] = {DiskItem::Type::File,
                     std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>()),
                     info.st_ino};
    }
  }
  return image;
}

namespace {

// A crash keeps every file's inode number, and a file made from the image
// cannot: a writer's passing name, which carries the inode number of its
// file (".kavelo-1234567-Ab3dEf.new"), is given the made file's number, and
// a first name, which carries its folder's (".kavelo-new-7654321-Ab3dEf"),
// the made folder's, as each name stood for its own before the crash.
void renumberWritersName(const std::filesystem::path& made) {
  static const std::regex passing(R"(\.kavelo-[0-9]+-([A-Za-z0-9]{6})\.new)");
  static const std::regex first(R"(\.kavelo-new-[0-9]+-([A-Za-z0-9]{6}))");
  std::smatch found;
  std::string name = made.filename().string();
  struct stat info {};
  if (std::regex_match(name, found, passing) && ::lstat(made.c_str(), &info) == 0) {
    std::filesystem::rename(made, made.parent_path() / (".kavelo-" + std::to_string(info.st_ino) + "-" +
                                                        found[1].str() + ".new"));
  } else if (std::regex_match(name, found, first) && ::stat(made.parent_path().c_str(), &info) == 0) {
    std::filesystem::rename(made, made.parent_path() /
                                      (".kavelo-new-" + std::to_string(info.st_ino) + "-" + found[1].str()));
  }
}

}  // namespace

void makeImage(const DiskImage& image, const std::filesystem::path& root, const std::set<std::string>& asTheyAre) {
  std::filesystem::create_directories(root);
  for (const auto& [path, item] : image) {
    std::filesystem::path at = root / path;
    std::filesystem::create_directories(at.parent_path());
    if (item.type == DiskItem::Type::Folder) {
      std::filesystem::create_directories(at);
    } else if (item.type == DiskItem::Type::Link) {
      std::filesystem::create_symlink(*item.bytes, at);
    } else {
      std::ofstream(at, std::ios::binary) << *item.bytes;
      if (!asTheyAre.contains(path)) renumberWritersName(at);
    }
  }
}

std::optional<std::string> fileIn(const DiskImage& image, const std::string& path) {
  auto found = image.find(path);
  if (found == image.end() || found->second.type != DiskItem::Type::File) return std::nullopt;
  return *found->second.bytes;
}

std::vector<DiskImage> statesOfUnsyncedMaking(const DiskImage& made) {
  constexpr std::size_t mostStates = 256;
  std::vector<std::pair<std::string, DiskItem>> entries(made.begin(), made.end());
  std::vector<std::size_t> limits;
  // Every entry: left out, or there (a file: empty, or whole).
  for (const auto& entry : entries) limits.push_back(entry.second.type == DiskItem::Type::File ? 3 : 2);
  std::mt19937 random(samplingSeed);
  std::vector<DiskImage> states;
  std::set<std::string> seen;
  for (const std::vector<std::size_t>& choice : combinations(limits, mostStates, random)) {
    DiskImage state;
    std::string key;
    for (std::size_t at = 0; at < entries.size(); ++at) {
      const auto& [path, item] = entries[at];
      std::string folder = folderOf(path);
      bool folderThere = folder.empty() || state.contains(folder);
      if (choice[at] == 0 || !folderThere) {
        key += '0';
        continue;
      }
      DiskItem kept = item;
      if (choice[at] == 2) kept.bytes = std::make_shared<const std::string>();
      state[path] = kept;
      key += static_cast<char>('0' + choice[at]);
    }
    if (seen.insert(key).second) states.push_back(std::move(state));
  }
  return states;
}

CrashModel::CrashModel(const DiskImage& before, const std::vector<FileOperation>& operations,
                       FileSystem fileSystem) {
  Disk disk(before, fileSystem);
  std::mt19937 random(samplingSeed);
  Digests digests;
  std::map<std::size_t, std::size_t> seen;  // each state's digest, with its place among the states
  bool atTheEnd = false;
  auto crashNow = [&] {
    disk.eachCrash(random, [&](const std::map<std::string, const Inode*>& files, const std::map<int, Bytes>& bytes) {
      ++waysConsidered_;
      auto bytesOf = [&](const Inode* inode) {
        auto chosen = bytes.find(disk.inodeNumber(inode));
        return chosen != bytes.end() ? chosen->second : inode->durable;
      };
      std::size_t digest = 0;
      for (const auto& [path, inode] : files) {
        std::size_t one = std::hash<std::string>{}(path) ^
                          (digests.of(bytesOf(inode)) * 31 + static_cast<std::size_t>(inode->type));
        digest = digest * 1000003 ^ one;
      }
      auto [known, isNew] = seen.try_emplace(digest, states_.size());
      if (atTheEnd) endStates_.insert(known->second);
      if (!isNew) return;
      DiskImage image;
      for (const auto& [path, folder] : disk.folders())
        if (!path.empty()) image[path] = {DiskItem::Type::Folder, nullptr, 0};
      for (const auto& [path, inode] : files) image[path] = {inode->type, bytesOf(inode), 0};
      states_.push_back(std::move(image));
    });
  };
  crashNow();
  for (std::size_t at = 0; at < operations.size(); ++at) {
    disk.apply(operations[at]);
    atTheEnd = at + 1 == operations.size();
    crashNow();
  }
  lastFiles_ = disk.liveFiles();
}

}  // namespace kavelo::testing
