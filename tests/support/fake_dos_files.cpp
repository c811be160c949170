// SPDX-License-Identifier: MIT
#include "support/fake_dos_files.h"

#include <algorithm>

namespace kavelo::testing {

// Simulates DOS file handles in memory, with failures a test can set in advance. Opening hands out
// a new handle with its own position, and reads take their bytes from the stored contents. Writes
// gather in a replacement kept with the handle, which takes the place of the stored contents only
// when the close succeeds.
DosResult<DosHandle> FakeDosFiles::openFile(std::string_view dosPath, OpenAccess access) {
  std::optional<DosStatus>& failure = access == OpenAccess::Read ? failOpenRead : failOpenWrite;
  if (failure) return {given(*failure)};
  std::string path(dosPath);
  if (!files.contains(path)) return {DosStatus::failed(DosError::FileNotFound)};
  if (access == OpenAccess::Write && readOnly[path]) return {given(DosStatus::failed(DosError::AccessDenied))};
  DosHandle handle = nextHandle_++;
  open_[handle] = OpenFile{path, access, 0, std::nullopt};
  return {DosStatus::success(), handle};
}

// The file is emptied at once, not at the close, so abandoning the handle leaves an empty file.
DosResult<DosHandle> FakeDosFiles::createFile(std::string_view dosPath) {
  if (failCreate) return {given(*failCreate)};
  std::string path(dosPath);
  files[path] = "";
  DosHandle handle = nextHandle_++;
  open_[handle] = OpenFile{path, OpenAccess::Write, 0, std::nullopt};
  return {DosStatus::success(), handle};
}

// The old contents stay until a close after at least one write; a missing file gets no entry
// before then.
DosResult<DosHandle> FakeDosFiles::replaceFile(std::string_view dosPath) {
  if (failOpenWrite) return {given(*failOpenWrite)};
  std::string path(dosPath);
  // A file not there yet is one to make.
  if (failCreate && !files.contains(path)) return {given(*failCreate)};
  if (readOnly[path]) return {given(DosStatus::failed(DosError::AccessDenied))};
  DosHandle handle = nextHandle_++;
  open_[handle] = OpenFile{path, OpenAccess::Write, 0, std::nullopt};
  return {DosStatus::success(), handle};
}

DosResult<std::size_t> FakeDosFiles::readFile(DosHandle handle, std::span<std::uint8_t> buffer) {
  ++readCalls;
  if (failRead) return {given(*failRead)};
  OpenFile& file = open_.at(handle);
  const std::string& contents = files.at(file.path);
  // The inner min keeps the subtraction from wrapping. With 10 bytes, position 8 and a buffer of
  // 4, count is 2; at the end it is 0, still a success.
  std::size_t count = std::min(buffer.size(), contents.size() - std::min(contents.size(), file.position));
  std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(file.position), count, buffer.begin());
  file.position += count;
  return {DosStatus::success(), count};
}

DosResult<std::size_t> FakeDosFiles::writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
  ++writeCalls;
  // With shortWriteAt 3, calls 1 and 2 go through and later ones fail; with 0, every write fails.
  if (failWrite && writeCalls >= shortWriteAt) return {given(*failWrite)};
  OpenFile& file = open_.at(handle);
  if (!file.replacement) file.replacement = std::string();
  if (bytes.empty()) {
    file.replacement->resize(file.position);
    return {DosStatus::success(), 0};
  }
  std::size_t count = bytes.size();
  // A short write still reports success, so the count alone shows it: of 9 bytes, 4 are kept.
  if (shortWriteAt != 0 && writeCalls == shortWriteAt) {
    count /= 2;
    ++failuresGiven;
  }
  file.replacement->append(reinterpret_cast<const char*>(bytes.data()), count);
  file.position += count;
  return {DosStatus::success(), count};
}

DosResult<std::uint32_t> FakeDosFiles::seekToEnd(DosHandle handle) {
  OpenFile& file = open_.at(handle);
  file.position = file.replacement ? file.replacement->size() : files.at(file.path).size();
  return {DosStatus::success(), static_cast<std::uint32_t>(file.position)};
}

// The handle is gone even when the close fails, and the stored contents then stay as they were.
DosStatus FakeDosFiles::closeFile(DosHandle handle) {
  OpenFile file = open_.at(handle);
  open_.erase(handle);
  if (failClose) return given(*failClose);
  if (file.replacement && failPutInPlace) return given(*failPutInPlace);
  if (file.replacement) files[file.path] = *file.replacement;
  return DosStatus::success();
}

DosResult<std::uint16_t> FakeDosFiles::deviceInformation(DosHandle) { return {DosStatus::success(), 0}; }

// Drops the handle with its unsaved replacement, leaving the stored contents untouched.
void FakeDosFiles::abandonFile(DosHandle handle) { open_.erase(handle); }

}  // namespace kavelo::testing
