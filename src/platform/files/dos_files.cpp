// SPDX-License-Identifier: MIT
#include "platform/files/dos_files.h"

#include <algorithm>
#include <vector>

namespace kavelo {

// Where the file services know no better: the bytes read and written as a
// program would, holes and all.
DosResult<CopyProgress> DosFiles::copyData(DosHandle from, DosHandle to, std::size_t most) {
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(most, 64 * 1024));
  DosResult<std::size_t> got = readFile(from, buffer);
  if (!got.ok()) return {got.status, CopyProgress::ReadFailed};
  // Nothing written would leave the old contents in place: an empty read
  // still makes the new contents, empty.
  DosResult<std::size_t> put = writeFile(to, std::span(buffer.data(), got.value));
  if (!put.ok()) return {put.status, CopyProgress::WriteFailed};
  if (put.value < got.value) return {DosStatus::success(), CopyProgress::DiskFull};
  return {DosStatus::success(), got.value == 0 ? CopyProgress::Complete : CopyProgress::Copied};
}

}  // namespace kavelo
