// SPDX-License-Identifier: MIT
// Fuzz target for the list reader and writer: any bytes are c:\backgrnd.lst.
//
// The bytes are read with the run's loop (the first line always, then one
// more while something is left) and the outcome is compared with a reading
// worked out here from the text file rules alone: the same entries, or the
// same run-time error. When reading succeeded the table is written back,
// the written bytes must be exactly the entries each followed by CR LF, and
// reading them again must give the same entries, and writing those again
// the same bytes.
//
// One kind of list does not come back the same, by the file rules: an entry
// that ends in LF gets a CR LF after it, and a CR right after an LF is text,
// so it runs on into the next line. Such lists are checked up to the bytes
// written.
//
// A run-time error ends a run by a RunEnd exception; here it is an expected
// outcome of a bad list, so this harness catches it.
//
//   fuzz/run 60 list_file_fuzz

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/entry_table.h"
#include "app/list_file.h"
#include "platform/files/dos_files.h"
#include "system/runtime_error.h"
#include "system/string_space.h"

namespace {

using kavelo::DosError;
using kavelo::DosHandle;
using kavelo::DosResult;
using kavelo::DosStatus;
using kavelo::OpenAccess;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "list_file_fuzz: %s\n", why.c_str());
  std::abort();
}

// The one list file, in memory. A write handle builds new contents that
// take the old ones' place at the close, as the real file services do.
class MemoryDosFiles final : public kavelo::DosFiles {
 public:
  std::optional<std::string> list;

  DosResult<DosHandle> openFile(std::string_view dosPath, OpenAccess access) override {
    if (dosPath != kavelo::ListFile::listPath) fail("opened another file: " + std::string(dosPath));
    if (!list) return {DosStatus::failed(DosError::FileNotFound), 0};
    return {DosStatus::success(), openHandle(access)};
  }
  // The list is never made in place, not even when it is gone.
  DosResult<DosHandle> createFile(std::string_view dosPath) override {
    fail("made a file empty in place: " + std::string(dosPath));
    return {DosStatus::failed(DosError::AccessDenied), 0};
  }
  DosResult<DosHandle> replaceFile(std::string_view dosPath) override {
    if (dosPath != kavelo::ListFile::listPath) fail("made another file: " + std::string(dosPath));
    return {DosStatus::success(), openHandle(OpenAccess::Write)};
  }
  DosResult<std::size_t> readFile(DosHandle handle, std::span<std::uint8_t> buffer) override {
    Open& open = handleInUse(handle);
    if (open.access != OpenAccess::Read) fail("read from a write handle");
    if (buffer.size() > kavelo::ListFile::bufferSize) fail("read of more than one buffer");
    std::size_t count = std::min(buffer.size(), list->size() - std::min(list->size(), open.position));
    std::copy_n(list->begin() + static_cast<std::ptrdiff_t>(open.position), count, buffer.begin());
    open.position += count;
    return {DosStatus::success(), count};
  }
  DosResult<std::size_t> writeFile(DosHandle handle, std::span<const std::uint8_t> bytes) override {
    Open& open = handleInUse(handle);
    if (open.access != OpenAccess::Write) fail("write to a read handle");
    if (bytes.size() > kavelo::ListFile::bufferSize) fail("write of more than one buffer");
    if (bytes.empty()) {
      open.replacement.resize(std::min(open.replacement.size(), open.position));
      return {DosStatus::success(), 0};
    }
    open.replacement.replace(std::min(open.replacement.size(), open.position), bytes.size(),
                             reinterpret_cast<const char*>(bytes.data()), bytes.size());
    open.position += bytes.size();
    return {DosStatus::success(), bytes.size()};
  }
  DosResult<std::uint32_t> seekToEnd(DosHandle handle) override {
    Open& open = handleInUse(handle);
    open.position = open.access == OpenAccess::Write ? open.replacement.size() : list->size();
    return {DosStatus::success(), static_cast<std::uint32_t>(open.position)};
  }
  DosStatus closeFile(DosHandle handle) override {
    Open open = handleInUse(handle);
    handles_.erase(handle);
    if (open.access == OpenAccess::Write) list = open.replacement;
    return DosStatus::success();
  }
  DosResult<std::uint16_t> deviceInformation(DosHandle handle) override {
    handleInUse(handle);
    return {DosStatus::success(), 0};
  }
  void abandonFile(DosHandle handle) override {
    handleInUse(handle);
    handles_.erase(handle);
  }

  bool anyOpen() const { return !handles_.empty(); }

 private:
  struct Open {
    OpenAccess access = OpenAccess::Read;
    std::size_t position = 0;
    std::string replacement;
  };

  DosHandle openHandle(OpenAccess access) {
    DosHandle handle = nextHandle_++;
    handles_[handle] = Open{access, 0, {}};
    return handle;
  }
  Open& handleInUse(DosHandle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) fail("a handle that is not open: " + std::to_string(handle));
    return it->second;
  }

  std::map<DosHandle, Open> handles_;
  DosHandle nextHandle_ = 5;
};

// What reading a list gives: its entries, or the number of the run-time
// error that stops it.
struct Reading {
  std::vector<std::string> entries;
  int error = 0;
  bool operator==(const Reading&) const = default;
};

std::string describe(const Reading& reading) {
  if (reading.error != 0) return "error " + std::to_string(reading.error);
  std::string text = std::to_string(reading.entries.size()) + " entries:";
  for (const std::string& entry : reading.entries) {
    text += " [";
    for (unsigned char c : entry) {
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        text += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        text += escaped;
      }
    }
    text += "]";
  }
  return text;
}

// The string space as a reading uses it: each stored text takes its bytes
// and a header, and a new text must fit beside every live one.
class SpaceModel {
 public:
  bool fits(std::size_t length) const {
    return kavelo::StringSpace::standardCapacity - live_ >= kavelo::StringSpace::headerSize + length;
  }
  void add(std::size_t length) {
    if (length != 0) live_ += kavelo::StringSpace::headerSize + length;
  }
  void remove(std::size_t length) {
    if (length != 0) live_ -= kavelo::StringSpace::headerSize + length;
  }

 private:
  std::size_t live_ = 0;
};

// The list read by the text file rules, step by step as the run reads it.
// Texts are gathered in pieces of 255 bytes; each join makes the longer
// text while the shorter one still lives.
Reading referenceReading(std::string_view bytes) {
  constexpr std::size_t piece = 255;
  constexpr std::size_t longestText = 32767;
  const std::size_t end = std::min(bytes.size(), bytes.find('\x1A'));
  std::size_t at = 0;
  Reading reading;
  SpaceModel space;
  for (;;) {
    if (reading.entries.size() == 500) return {{}, kavelo::SubscriptOutOfRange};
    if (at == end) return {{}, kavelo::InputPastEndOfFile};

    std::string line;
    bool afterLf = false;
    bool endedByCr = false;
    std::size_t joined = 0;  // bytes of the line already joined into a text
    for (; at < end; ++at) {
      const char c = bytes[at];
      if (c == '\r' && !afterLf) {
        endedByCr = true;
        ++at;
        break;
      }
      if (c != '\0') line += c;
      // Only an LF leads into the state where a CR is text; any other
      // byte, a dropped NUL too, leaves it.
      afterLf = c == '\n';
      if (line.size() == joined + piece) {
        if (line.size() > longestText) return {{}, kavelo::IllegalFunctionCall};
        if (!space.fits(line.size())) return {{}, kavelo::OutOfStringSpace};
        space.add(line.size());
        space.remove(joined);
        joined = line.size();
      }
    }
    if (endedByCr && at < end && bytes[at] == '\n') ++at;
    if (line.size() + 1 > longestText) return {{}, kavelo::IllegalFunctionCall};
    if (!line.empty()) {
      if (!space.fits(line.size())) return {{}, kavelo::OutOfStringSpace};
      space.add(line.size());
      space.remove(joined);
    }
    reading.entries.push_back(std::move(line));
    if (at == end) return reading;
  }
}

std::string writtenForm(const std::vector<std::string>& entries) {
  std::string bytes;
  for (const std::string& entry : entries) bytes += entry + "\r\n";
  return bytes;
}

// Every stored text gone, as at the start of a run.
void startAfresh(kavelo::EntryTable& table) {
  table.clear();
  kavelo::StringSpace::instance().reset();
}

Reading readWithListFile(MemoryDosFiles& files, kavelo::EntryTable& table) {
  kavelo::ListFile listFile(files);
  Reading reading;
  try {
    listFile.openForReading();
    kavelo::Single index = 0;
    do {
      index = kavelo::store(index + kavelo::Wide{1});
      listFile.readLine(table, index);
    } while (!listFile.endOfList());
    for (int position = 1; position <= static_cast<int>(index); ++position) {
      reading.entries.push_back(table.entrySlot(static_cast<kavelo::Single>(position)).str());
    }
    listFile.closeListFile();
  } catch (const kavelo::RunEnd& end) {
    listFile.closeOnExit();
    if (end.messageNumber() < kavelo::runtimeErrorGroup) fail("a reading ended by a break");
    reading = {{}, end.messageNumber() - kavelo::runtimeErrorGroup};
  }
  if (files.anyOpen()) fail("a handle left open after reading");
  return reading;
}

// The table's first `count` entries written back as the run writes them.
std::string writeWithListFile(MemoryDosFiles& files, kavelo::EntryTable& table, std::size_t count) {
  kavelo::ListFile listFile(files);
  try {
    listFile.openForWriting();
    for (std::size_t position = 1; position <= count; ++position) {
      listFile.writeLine(table.entrySlot(static_cast<kavelo::Single>(position)).view());
    }
    listFile.closeAfterWriting();
  } catch (const kavelo::RunEnd& end) {
    fail("writing a list that was read raised " + std::to_string(end.messageNumber()));
  }
  if (files.anyOpen()) fail("a handle left open after writing");
  return *files.list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: the string space may be gone first at the exit.
  static kavelo::EntryTable& table = *new kavelo::EntryTable;
  const std::string input(reinterpret_cast<const char*>(data), size);
  startAfresh(table);

  MemoryDosFiles files;
  files.list = input;
  const Reading expected = referenceReading(input);
  const Reading read = readWithListFile(files, table);
  if (read != expected) fail("read " + describe(read) + ", expected " + describe(expected));
  if (*files.list != input) fail("reading changed the list");
  if (read.error != 0) {
    startAfresh(table);
    return 0;
  }

  const std::string written = writeWithListFile(files, table, read.entries.size());
  if (written != writtenForm(read.entries)) fail("written bytes are not the entries with CR LF");

  bool comesBack = true;
  for (const std::string& entry : read.entries) {
    if (!entry.empty() && entry.back() == '\n') comesBack = false;
  }
  if (comesBack) {
    startAfresh(table);
    const Reading again = readWithListFile(files, table);
    if (again != read) fail("read back " + describe(again) + ", first read " + describe(read));
    if (writeWithListFile(files, table, again.entries.size()) != written) fail("written again differently");
  }
  startAfresh(table);
  return 0;
}
