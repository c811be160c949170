#pragma once
// The DOS file services over the machine folder of the host.
//
// Handles: the process has a table of 20, of which 0 to 4 are the standard
// devices, so files get 5 to 19 and a 16th open file finds no free handle.
//
// A handle opened for writing stands for the new contents of its file,
// which start empty: the first write (a zero-byte one too) makes a new file
// in the target's folder with the target's permission bits, every write
// goes there, and closing puts it in place of the target (written out,
// renamed over it, the folder written out). Until then the target is left
// as it was. The target is the file at the end of any symbolic links, so
// a link stays a link. Such a handle cannot be read, and moving to its end
// gives the size of what was written.
//
// The DOS read-only attribute is the owner's write bit of the file mode; it
// is honoured for every user, the superuser too.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/dos_files.h"
#include "platform/host_errors.h"
#include "platform/machine_folder.h"

namespace kavelo {

// The host system calls that the file services make, one to one, so that a
// test can make one of them fail where the host cannot be made to. Each
// returns as the call does: -1 with errno set on failure.
class HostCalls {
 public:
  virtual ~HostCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  // mkostemp with O_CLOEXEC.
  virtual int makeUniqueFile(char* pathTemplate);
  virtual ssize_t read(int fd, void* buffer, std::size_t count);
  virtual ssize_t write(int fd, const void* bytes, std::size_t count);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int ftruncate(int fd, off_t length);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int stat(const char* path, struct stat* info);
  virtual int fstat(int fd, struct stat* info);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  // faccessat with the effective ids.
  virtual int access(const char* path, int mode);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);

  // The calls of the host as they are.
  static HostCalls& real();
};

// The host error of the call that just failed (errno) as DOS answers it.
DosStatus hostFailure(HostStep step);

// Writes a folder out to the disk, so that a rename in it lasts. A file
// system that cannot sync a folder is no failure: the rename stands.
DosStatus syncFolder(HostCalls& calls, const std::filesystem::path& folder);

class HostDosFiles final : public DosFiles {
 public:
  static constexpr std::size_t handleTableSize = 20;
  static constexpr DosHandle firstFileHandle = 5;

  explicit HostDosFiles(MachineFolder machine, HostCalls& calls = HostCalls::real());
  // Files still open are abandoned.
  ~HostDosFiles() override;
  HostDosFiles(const HostDosFiles&) = delete;
  HostDosFiles& operator=(const HostDosFiles&) = delete;

  DosResult<DosHandle> openFile(std::string_view dosPath, OpenAccess access) override;
  DosResult<DosHandle> createFile(std::string_view dosPath) override;
  DosResult<std::size_t> readFile(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult<std::size_t> writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosResult<std::uint32_t> seekToEnd(DosHandle handle) override;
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

    HandleUse use = HandleUse::Free;
    char drive = 'C';
    int fd = -1;  // for Replacing: the new file, once the first write made it
    bool written = false;
    std::string target;   // Replacing: the file that the new contents replace
    std::string newFile;  // Replacing: the new file's path, once made
    mode_t mode = 0;      // Replacing: the target's permission bits and owner
    uid_t owner = 0;
    gid_t group = 0;
  };

  DosResult<DosHandle> freeHandle() const;
  OpenHandle* handleInUse(DosHandle handle);
  DosResult<DosHandle> openForReading(DosHandle handle, char drive, const std::string& hostPath);
  DosResult<DosHandle> openForReplacing(DosHandle handle, char drive, const std::string& hostPath);
  // 0, or the host error that refused the new file.
  int makeNewFile(OpenHandle& open);
  DosStatus putInPlace(OpenHandle& open);
  void discardNewFile(OpenHandle& open);

  MachineFolder machine_;
  HostCalls& calls_;
  std::array<OpenHandle, handleTableSize> handles_{};
};

}  // namespace kavelo
