// SPDX-License-Identifier: MIT
#pragma once
// The contents of one open file copied into another at the same offsets,
// a piece at a time, so that whoever copies can stop between two pieces.
// What is copied is the source's data: a hole (as SEEK_DATA and SEEK_HOLE
// tell them) is left a hole in the copy, so a sparse file costs the disk no
// more than it holds. A file system that cannot tell holes has none to
// keep: its files are copied whole.
//
// The bytes move inside the kernel where it can move them
// (copy_file_range, else sendfile), through this process only where it
// cannot (read and write).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/host/host_calls.h"

namespace kavelo {

class DataCopy {
 public:
  // `to` is an empty file, open for writing. Both stay open for as long
  // as the copy is used; neither is closed by it.
  DataCopy(HostCalls& calls, int from, int to);

  // The bytes of data the copy is to write (holes not counted), or -1
  // with errno set.
  std::int64_t dataBytes() const;

  // Copies the next piece of data, at most `most` bytes: the count
  // copied, 0 once the copy is complete (the copy then has the source's
  // size, trailing hole included), or -1 with errno set. A copy that can
  // go no further (a full disk) gives ENOSPC, EDQUOT or EFBIG.
  std::int64_t next(std::size_t most);

  enum class Side : std::uint8_t { Reading, Writing };
  // Which file the last failure of next() came from.
  Side failedSide() const { return failedSide_; }

 private:
  enum class Mover : std::uint8_t { CopyRange, SendFile, ReadWrite };

  // Where the next data starts and the end of its stretch; false at the end.
  bool findData(off_t& start, off_t& end);
  std::int64_t move(off_t at, std::size_t count);
  std::int64_t readAndWrite(off_t at, std::size_t count);

  HostCalls& calls_;
  int from_;
  int to_;
  off_t at_ = 0;
  Mover mover_ = Mover::CopyRange;
  Side failedSide_ = Side::Writing;
};

// 0 when the file system that holds `fd` has room for `bytes` more of
// data beyond what is kept back for the superuser, which is left alone
// whoever runs: otherwise ENOSPC. A file system that cannot say how much
// room it has is taken at its word on each write instead.
int roomForData(HostCalls& calls, int fd, std::uint64_t bytes);

}  // namespace kavelo
