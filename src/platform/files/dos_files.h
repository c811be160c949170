// SPDX-License-Identifier: MIT
#pragma once
// The DOS file services (INT 21h 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 4400h) that
// the run relies on, over DOS paths such as "c:\backgrnd.lst".
//
// A file opened for writing is never changed in place: its writes build a new
// file beside it, which takes the old one's place only when the handle is
// closed. A file abandoned instead keeps its old contents. This is the one
// way this system writes files, and it keeps a list or a picture whole
// whatever ends the program while it is being written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/dos_status.h"

namespace kavelo {

using DosHandle = std::uint16_t;

enum class OpenAccess : std::uint8_t { Read = 0x00, Write = 0x01 };

// Bits of IOCTL Get Device Information.
inline constexpr std::uint16_t deviceIsCharacter = 0x0080;
inline constexpr std::uint16_t deviceConsoleInput = 0x0001;
inline constexpr std::uint16_t deviceConsoleOutput = 0x0002;

enum class CopyProgress : std::uint8_t {
  Copied,    // a piece is in; more may follow
  Complete,  // all of the source is in
  DiskFull,  // the disk has no room for the rest
  // With a failed status: which file the failure came from.
  ReadFailed,
  WriteFailed,
};

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // 3Dh: opens an existing file. Write access requires a file that may be
  // written (not read-only, not a folder) but changes nothing yet.
  virtual DosResult<DosHandle> openFile(std::string_view dosPath, OpenAccess access) = 0;
  // 3Ch with attribute 0: makes an empty normal file, replacing one there.
  virtual DosResult<DosHandle> createFile(std::string_view dosPath) = 0;
  // A write handle as 3Dh gives, for a file that need not be there yet: a
  // missing one is made only when the handle is closed, whole, so nobody
  // ever sees it empty or in part.
  virtual DosResult<DosHandle> replaceFile(std::string_view dosPath) = 0;
  // 3Fh: up to buffer.size() bytes; 0 at the end of the file.
  virtual DosResult<std::size_t> readFile(DosHandle handle, std::span<std::uint8_t> buffer) = 0;
  // 40h: gives the count written; a short count means the disk is full.
  // Zero bytes cut the file at the current position.
  virtual DosResult<std::size_t> writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;
  // 42h method 02h, offset 0: gives the new position.
  virtual DosResult<std::uint32_t> seekToEnd(DosHandle handle) = 0;
  // 3Eh. For a file opened for writing, the new contents take the old
  // ones' place here. The handle is free afterwards, whatever the result.
  virtual DosStatus closeFile(DosHandle handle) = 0;
  // A piece of a file copy: the next stretch of the data of `from` (a read
  // handle, read from its start) into the new contents of `to` (a write
  // handle with nothing written yet) at the same place, at most `most`
  // bytes; holes of the source stay holes. The first call first makes sure
  // that the disk has room for all of the source's data: DiskFull, with
  // nothing written, when it has not. Complete once the copy has all of the
  // source, its size too; DiskFull when the disk fills on the way. A
  // failure says which side it came from.
  virtual DosResult<CopyProgress> copyData(DosHandle from, DosHandle to, std::size_t most);
  // 4400h.
  virtual DosResult<std::uint16_t> deviceInformation(DosHandle handle) = 0;
  // Frees a handle opened for writing without putting its new contents in
  // place: the file stays as it was before it was opened. For a handle open
  // for reading it is a plain close.
  virtual void abandonFile(DosHandle handle) = 0;
};

}  // namespace kavelo
