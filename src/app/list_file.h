// SPDX-License-Identifier: MIT
#pragma once
// The ListFile: c:\backgrnd.lst read into the EntryTable at the start of a
// run and written back in the table's order, through one 512-byte buffer.
//
// Each operation is one step of the run, so the run can check for a break
// between them. A rewrite that does not reach its close is abandoned: the
// old list stays complete for the next run.

#include <array>
#include <cstdint>
#include <string_view>

#include "app/entry_table.h"
#include "platform/files/dos_files.h"

namespace kavelo {

class ListFile {
 public:
  static constexpr std::string_view listPath = "c:\\backgrnd.lst";
  static constexpr std::size_t bufferSize = 512;
  static constexpr std::uint8_t endMarker = 0x1A;
  static constexpr std::string_view lineEnd = "\r\n";

  enum class Mode { Closed, Reading, Writing };

  explicit ListFile(DosFiles& files) : files_(files) {}

  void openForReading();
  // The next line into entry `position`; "Input past end of file" when
  // nothing is left.
  void readLine(EntryTable& table, Single position);
  bool endOfList();
  void closeListFile();

  void openForWriting();
  void writeLine(std::string_view text);
  // Writes what is buffered and puts the new contents in place of the old.
  void closeAfterWriting();

  // At the end of a run: a list open for reading is closed, a rewrite that
  // was not closed is abandoned.
  void closeOnExit();

  Mode mode() const { return mode_; }

 private:
  enum class Take { Consume, LookOnly };
  // The next byte, or false at the end of the data (no bytes, or 1Ah).
  bool nextByte(std::uint8_t& byte, Take take);
  void flushBuffer();
  void putByte(std::uint8_t byte);
  void openWriteHandle();

  DosFiles& files_;
  Mode mode_ = Mode::Closed;
  DosHandle handle_ = 0;
  std::array<std::uint8_t, bufferSize> fileBuffer_{};
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool dataLeft_ = false;
  std::uint64_t bytesRead_ = 0;  // of the list, this reading
  bool cutPending_ = false;
};

}  // namespace kavelo
