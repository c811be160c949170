// SPDX-License-Identifier: MIT
#include "app/list_file.h"

#include "system/device_errors.h"
#include "system/runtime_error.h"

namespace kavelo {

namespace {

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t NUL = 0x00;
constexpr std::size_t pieceSize = 255;
// The most a list of 500 entries can hold: 500 lines of the longest text a
// line can have, each with its CR LF. A list that goes on past it has a
// line more than the table holds, whatever its bytes are (NULs, which
// lines drop, included), and is not read to its end: a sparse list of a
// terabyte would take an hour.
constexpr std::uint64_t longestList = 500 * (std::uint64_t{ProgramString::maxLength} + 2);

// Open File refused. Path not found and access denied give the same errors
// for reading and writing; a missing file and the other refusals differ.
[[noreturn]] void raiseOpenError(const DosStatus& status, OpenAccess access) {
  if (status.isCritical()) raiseError(criticalErrorNumber(status));
  switch (status.error) {
    case DosError::PathNotFound:
      raiseError(PathNotFound);
    case DosError::AccessDenied:
      raiseError(isSharingFailure(status) ? PermissionDenied : PathFileAccessError);
    case DosError::FileNotFound:
      raiseError(FileNotFound);
    default:
      raiseError(access == OpenAccess::Read ? FileNotFound : TooManyFiles);
  }
}

[[noreturn]] void raiseCreateError(const DosStatus& status) {
  if (status.isCritical()) raiseError(criticalErrorNumber(status));
  switch (status.error) {
    case DosError::AccessDenied:
      raiseError(status.extendedError == DosError::CannotMake ? TooManyFiles : PathFileAccessError);
    case DosError::FileNotFound:
      raiseError(FileNotFound);
    default:
      raiseError(TooManyFiles);
  }
}

}  // namespace

void ListFile::openForReading() {
  if (mode_ != Mode::Closed) raiseError(FileAlreadyOpen);
  DosResult<DosHandle> opened = files_.openFile(listPath, OpenAccess::Read);
  if (!opened.ok()) raiseOpenError(opened.status, OpenAccess::Read);
  handle_ = opened.value;
  mode_ = Mode::Reading;
  fill_ = 0;
  position_ = 0;
  dataLeft_ = true;
  bytesRead_ = 0;
  // Asked as DOS would be; a disk file changes nothing.
  files_.deviceInformation(handle_);
}

bool ListFile::nextByte(std::uint8_t& byte, Take take) {
  if (!dataLeft_) return false;
  if (position_ == fill_) {
    DosResult<std::size_t> got = files_.readFile(handle_, fileBuffer_);
    if (!got.ok()) raiseTransferError(got.status);
    fill_ = got.value;
    position_ = 0;
    bytesRead_ += fill_;
    if (bytesRead_ > longestList) raiseError(SubscriptOutOfRange);
    if (fill_ == 0) {
      dataLeft_ = false;
      return false;
    }
  }
  byte = fileBuffer_[position_];
  if (byte == endMarker) {
    dataLeft_ = false;  // the marker stays where it is; nothing after it is read
    return false;
  }
  if (take == Take::Consume) ++position_;
  return true;
}

bool ListFile::endOfList() {
  std::uint8_t byte = 0;
  return !nextByte(byte, Take::LookOnly);
}

void ListFile::readLine(EntryTable& table, Single position) {
  ProgramString& entry = table.entrySlot(position);
  std::uint8_t byte = 0;
  if (!nextByte(byte, Take::Consume)) raiseError(InputPastEndOfFile);

  // The line is gathered in pieces of 255 bytes, each joined to the text so
  // far as it fills, so the string space briefly holds the line twice.
  TemporaryText collected;
  std::array<char, pieceSize> piece{};
  std::size_t pieceFill = 0;
  auto add = [&](std::uint8_t value) {
    piece[pieceFill++] = static_cast<char>(value);
    if (pieceFill == pieceSize) {
      joinInto(collected, collected.text(), std::string_view(piece.data(), pieceFill));
      pieceFill = 0;
    }
  };

  // After an LF a CR is text, and only the next CR can end the line.
  bool afterLf = false;
  bool endedByCr = false;
  for (bool more = true; more; more = nextByte(byte, Take::Consume)) {
    if (byte == CR && !afterLf) {
      endedByCr = true;
      break;
    }
    if (byte != NUL) add(byte);
    afterLf = byte == LF;
  }
  if (endedByCr) {
    std::uint8_t next = 0;
    if (nextByte(next, Take::LookOnly) && next == LF) nextByte(next, Take::Consume);
  }

  // The last join carries one byte more than the line.
  if (collected.text().size() + pieceFill + 1 > ProgramString::maxLength) raiseError(IllegalFunctionCall);
  joinInto(collected, collected.text(), std::string_view(piece.data(), pieceFill));
  entry = collected.take();
}

void ListFile::closeListFile() {
  if (mode_ != Mode::Reading) return;
  mode_ = Mode::Closed;
  DosStatus closed = files_.closeFile(handle_);
  if (!closed.ok()) raiseTransferError(closed);
}

void ListFile::openWriteHandle() {
  DosResult<DosHandle> opened = files_.openFile(listPath, OpenAccess::Write);
  if (opened.ok()) {
    handle_ = opened.value;
    return;
  }
  if (opened.status.error != DosError::FileNotFound) raiseOpenError(opened.status, OpenAccess::Write);

  // A list gone since it was read is made again the way every file is
  // written: whole beside its place and put there only at the close, never
  // first made empty in place, where an end of the run would leave it so.
  DosResult<DosHandle> made = files_.replaceFile(listPath);
  if (!made.ok()) raiseCreateError(made.status);
  handle_ = made.value;
}

void ListFile::openForWriting() {
  if (mode_ != Mode::Closed) raiseError(FileAlreadyOpen);
  openWriteHandle();
  mode_ = Mode::Writing;
  fill_ = 0;
  cutPending_ = true;
  files_.deviceInformation(handle_);
}

void ListFile::putByte(std::uint8_t byte) {
  if (fill_ == bufferSize) flushBuffer();
  fileBuffer_[fill_++] = byte;
}

void ListFile::writeLine(std::string_view text) {
  for (char c : text) putByte(static_cast<std::uint8_t>(c));
  for (char c : lineEnd) putByte(static_cast<std::uint8_t>(c));
}

void ListFile::flushBuffer() {
  if (cutPending_) {
    cutPending_ = false;
    DosResult<std::size_t> cut = files_.writeFile(handle_, {});
    if (!cut.ok()) raiseTransferError(cut.status);
  }
  if (fill_ == 0) return;
  std::size_t asked = fill_;
  fill_ = 0;  // emptied before any failure, so a failed buffer is never written twice
  DosResult<std::size_t> written = files_.writeFile(handle_, std::span(fileBuffer_.data(), asked));
  if (!written.ok()) raiseTransferError(written.status);
  if (written.value < asked) raiseError(DiskFull);
}

void ListFile::closeAfterWriting() {
  if (mode_ != Mode::Writing) return;
  flushBuffer();
  DosResult<std::uint32_t> end = files_.seekToEnd(handle_);
  if (!end.ok()) raiseTransferError(end.status);
  mode_ = Mode::Closed;
  DosStatus closed = files_.closeFile(handle_);
  if (!closed.ok()) raiseTransferError(closed);
}

void ListFile::closeOnExit() {
  Mode was = mode_;
  mode_ = Mode::Closed;
  fill_ = 0;
  if (was == Mode::Reading) files_.closeFile(handle_);
  if (was == Mode::Writing) files_.abandonFile(handle_);
}

}  // namespace kavelo
