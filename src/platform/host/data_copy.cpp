// SPDX-License-Identifier: MIT
#include "platform/host/data_copy.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kavelo {

namespace {

constexpr std::size_t bufferBytes = 64 * 1024;

enum class Stretch : std::uint8_t { Found, End, Failed };

// A mover the kernel does not offer for these two files (an old kernel, two
// file systems it cannot copy between, a file system without it): the next
// one is tried. Anything else is the copy's own failure.
bool moverUnavailable(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

bool diskIsFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The next stretch of data at or after `at`: [start, end). A file system
// that cannot tell holes (lseek refuses SEEK_DATA) has data to the end.
Stretch dataStretch(HostCalls& calls, int fd, off_t at, off_t& start, off_t& end) {
  start = calls.lseek(fd, at, SEEK_DATA);
  if (start < 0 && errno == ENXIO) return Stretch::End;
  bool holesKnown = start >= 0;
  if (holesKnown) {
    end = calls.lseek(fd, start, SEEK_HOLE);
    holesKnown = end >= 0;
  }
  if (holesKnown) return Stretch::Found;
  if (errno != EINVAL && errno != EOPNOTSUPP) return Stretch::Failed;
  struct stat info {};
  if (calls.fstat(fd, &info) != 0) return Stretch::Failed;
  if (at >= info.st_size) return Stretch::End;
  start = at;
  end = info.st_size;
  return Stretch::Found;
}

}  // namespace

DataCopy::DataCopy(HostCalls& calls, int from, int to) : calls_(calls), from_(from), to_(to) {}

std::int64_t DataCopy::dataBytes() const {
  std::int64_t total = 0;
  off_t at = 0;
  for (;;) {
    off_t start = 0;
    off_t end = 0;
    Stretch found = dataStretch(calls_, from_, at, start, end);
    if (found == Stretch::Failed) return -1;
    if (found == Stretch::End) return total;
    total += end - start;
    at = end;
  }
}

std::int64_t DataCopy::next(std::size_t most) {
  off_t start = 0;
  off_t end = 0;
  Stretch found = dataStretch(calls_, from_, at_, start, end);
  failedSide_ = Side::Reading;
  if (found == Stretch::Failed) return -1;
  if (found == Stretch::Found) {
    std::int64_t moved = move(start, std::min(most, static_cast<std::size_t>(end - start)));
    if (moved != 0) {
      if (moved > 0) at_ = start + moved;
      return moved;
    }
    // The source ends sooner than it said: it was cut meanwhile.
  }
  // The rest is a hole, or nothing: the copy takes the source's size.
  struct stat info {};
  if (calls_.fstat(from_, &info) != 0) return -1;
  failedSide_ = Side::Writing;
  if (calls_.ftruncate(to_, std::max(info.st_size, at_)) != 0) return -1;
  return 0;
}

// A mover that gives nothing where there is data to move is taken for one
// that cannot move it (some file systems say so rather than refuse). One
// that fails otherwise, but for a full disk, cannot say which file failed:
// the piece is tried again through read and write, which tell.
std::int64_t DataCopy::move(off_t at, std::size_t count) {
  failedSide_ = Side::Writing;
  if (mover_ == Mover::CopyRange) {
    off_t in = at;
    off_t out = at;
    ssize_t moved = 0;
    do moved = calls_.copyFileRange(from_, &in, to_, &out, count);
    while (moved < 0 && errno == EINTR);
    if (moved > 0) return moved;
    if (moved < 0 && diskIsFull(errno)) return -1;
    if (moved < 0 && !moverUnavailable(errno)) return readAndWrite(at, count);
    mover_ = Mover::SendFile;
  }
  if (mover_ == Mover::SendFile) {
    if (calls_.lseek(to_, at, SEEK_SET) < 0) return -1;
    off_t in = at;
    ssize_t moved = 0;
    do moved = calls_.sendFile(to_, from_, &in, count);
    while (moved < 0 && errno == EINTR);
    if (moved > 0) return moved;
    if (moved < 0 && diskIsFull(errno)) return -1;
    if (moved < 0 && !moverUnavailable(errno)) return readAndWrite(at, count);
    mover_ = Mover::ReadWrite;
  }
  return readAndWrite(at, count);
}

std::int64_t DataCopy::readAndWrite(off_t at, std::size_t count) {
  std::vector<char> buffer(std::min(count, bufferBytes));
  failedSide_ = Side::Reading;
  if (calls_.lseek(from_, at, SEEK_SET) < 0) return -1;
  ssize_t got = 0;
  do got = calls_.read(from_, buffer.data(), buffer.size());
  while (got < 0 && errno == EINTR);
  if (got <= 0) return got;
  failedSide_ = Side::Writing;
  if (calls_.lseek(to_, at, SEEK_SET) < 0) return -1;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(got)) {
    ssize_t put = calls_.write(to_, buffer.data() + done, static_cast<std::size_t>(got) - done);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
    done += static_cast<std::size_t>(put);
  }
  return got;
}

int roomForData(HostCalls& calls, int fd, std::uint64_t bytes) {
  struct statvfs disk {};
  if (calls.fstatvfs(fd, &disk) != 0 || disk.f_blocks == 0 || disk.f_frsize == 0) return 0;
  // f_bavail leaves out the blocks kept back for the superuser: a picture
  // copied by root does not take the room the system keeps for itself.
  const std::uint64_t block = disk.f_frsize;
  const std::uint64_t blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
  return blocks <= disk.f_bavail ? 0 : ENOSPC;
}

}  // namespace kavelo
