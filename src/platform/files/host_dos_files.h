// SPDX-License-Identifier: MIT
#pragma once
// The DOS file services over the machine folder of the host.
//
// Handles: the process has a table of 20, of which 0 to 4 are the standard
// devices, so files get 5 to 19 and a 16th open file finds no free handle.
//
// A handle opened for writing stands for the new contents of its file,
// which start empty: the first write (a zero-byte one too) makes a new file
// (see host/new_file.h) in the target's folder with the target's owner, mode and
// extended attributes, every write goes there, and closing puts it in place
// of the target (written out, renamed over it, the folder written out).
// Until then the target is left as it was, or not there at all. The target
// is the file at the end of any symbolic links, so a link stays a link;
// links are followed only as host/host_walk.h says (the user's own and root's),
// and a link of another user is refused with AccessDenied.
// Such a handle cannot be read, and moving to its end gives the size of
// what was written.
//
// The DOS read-only attribute is the owner's write bit of the file mode; it
// is honoured for every user, the superuser too.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files/dos_files.h"
#include "platform/files/dos_path.h"
#include "platform/host/data_copy.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_walk.h"
#include "platform/host/new_file.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

class HostDosFiles final : public DosFiles {
 public:
  static constexpr std::size_t handleTableSize = 20;
  static constexpr DosHandle firstFileHandle = 5;

  // `withdrawn` is asked before a replaced file's new contents take its
  // name (see NewFile::putInPlace).
  explicit HostDosFiles(MachineFolder machine, HostCalls& calls = HostCalls::real(),
                        NewFile::Withdrawal withdrawn = nullptr);
  // Files still open are abandoned.
  ~HostDosFiles() override;
  HostDosFiles(const HostDosFiles&) = delete;
  HostDosFiles& operator=(const HostDosFiles&) = delete;

  DosResult<DosHandle> openFile(std::string_view dosPath, OpenAccess access) override;
  DosResult<DosHandle> createFile(std::string_view dosPath) override;
  DosResult<DosHandle> replaceFile(std::string_view dosPath) override;
  DosResult<std::size_t> readFile(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult<std::size_t> writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosResult<std::uint32_t> seekToEnd(DosHandle handle) override;
  DosResult<CopyProgress> copyData(DosHandle from, DosHandle to, std::size_t most) override;
  DosStatus closeFile(DosHandle handle) override;
  DosResult<std::uint16_t> deviceInformation(DosHandle handle) override;
  void abandonFile(DosHandle handle) override;

 private:
  enum class HandleUse : std::uint8_t {
    Free,
    Reading,    // an existing file, read only
    Replacing,  // an existing file whose new contents are being written
    Direct,     // a file just made, read and written in place
  };

  struct OpenHandle {
    OpenHandle() = default;
    OpenHandle(HandleUse how, char onDrive, int descriptor) : use(how), drive(onDrive), fd(descriptor) {}

    // The descriptor reads and writes go to: for Replacing, the new file
    // once the first write has made it.
    int descriptor() const { return use == HandleUse::Replacing ? newFile.fd() : fd; }

    HandleUse use = HandleUse::Free;
    char drive = 'C';
    int fd = -1;  // Reading and Direct: the file
    bool written = false;
    HostPlace place;             // Replacing: the target's folder, held while the handle is open
    std::string target;          // Replacing: the file that the new contents replace
    NewFile::Likeness likeness;  // Replacing: what the new file takes over
    struct stat replaced {};     // Replacing: the file found there, when there was one
    NewFile newFile;             // Replacing: made by the first write
    std::unique_ptr<DataCopy> copy;  // a write handle that a file is copied into
  };

  DosResult<DosHandle> freeHandle() const;
  OpenHandle* handleInUse(DosHandle handle);
  DosResult<DosHandle> openForReading(DosHandle handle, char drive, const std::string& hostPath);
  DosResult<DosHandle> openForReplacing(DosHandle handle, char drive, HostPlace place);
  DosResult<DosHandle> openForMaking(DosHandle handle, char drive, HostPlace place);
  int makeNewContents(OpenHandle& open);
  DosResult<CopyProgress> startCopy(const OpenHandle& source, OpenHandle& target);
  void letGoOfReplacedContents(const OpenHandle& target);
  // The file at the path, made new or to be replaced.
  DosResult<DosHandle> replaceAt(DosHandle handle, const ResolvedPath& path);

  MachineFolder machine_;
  HostCalls& calls_;
  NewFile::Withdrawal withdrawn_;
  std::array<OpenHandle, handleTableSize> handles_{};
};

}  // namespace kavelo
