// SPDX-License-Identifier: MIT
#pragma once
// An in-memory DOS file system with failures that can be set per call, for
// tests of what the host cannot be made to do on demand.

#include <map>
#include <optional>
#include <string>

#include "platform/files/dos_files.h"

namespace kavelo::testing {

class FakeDosFiles : public DosFiles {
 public:
  // Files by DOS path as the program names them (e.g. "c:\backgrnd.lst").
  std::map<std::string, std::string> files;
  std::map<std::string, bool> readOnly;

  // Failures to give, by operation.
  std::optional<DosStatus> failOpenRead, failOpenWrite, failCreate, failRead, failClose;
  // The close of a write, where its new contents would take the old ones'
  // place; the old contents stay.
  std::optional<DosStatus> failPutInPlace;
  // The write call (counted from 1, the cut included) that comes up short
  // or fails.
  int shortWriteAt = 0;
  std::optional<DosStatus> failWrite;
  int writeCalls = 0;
  int readCalls = 0;
  // How many of the failures above (a short write and a refusal of a
  // read-only file among them) were given: a test proves by it that the
  // failure it set was met.
  int failuresGiven = 0;

  DosResult<DosHandle> openFile(std::string_view dosPath, OpenAccess access) override;
  DosResult<DosHandle> createFile(std::string_view dosPath) override;
  DosResult<DosHandle> replaceFile(std::string_view dosPath) override;
  DosResult<std::size_t> readFile(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult<std::size_t> writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosResult<std::uint32_t> seekToEnd(DosHandle handle) override;
  DosStatus closeFile(DosHandle handle) override;
  DosResult<std::uint16_t> deviceInformation(DosHandle handle) override;
  void abandonFile(DosHandle handle) override;

  int openHandles() const { return static_cast<int>(open_.size()); }

 private:
  struct OpenFile {
    std::string path;
    OpenAccess access;
    std::size_t position = 0;
    std::optional<std::string> replacement;  // the new contents of a write
  };
  DosStatus given(DosStatus failure) {
    ++failuresGiven;
    return failure;
  }

  std::map<DosHandle, OpenFile> open_;
  DosHandle nextHandle_ = 5;
};

}  // namespace kavelo::testing
