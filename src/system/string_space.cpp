// SPDX-License-Identifier: MIT
#include "system/string_space.h"

#include <cstring>

#include "system/runtime_error.h"

namespace kavelo {

namespace {

struct Header {
  ProgramString* owner;
  std::uint16_t slot;
};

// Copies field by field because a header can start at any offset once slots are trimmed to odd
// lengths, where a direct pointer read could be misaligned.
Header readHeader(const char* at) {
  Header header;
  std::memcpy(&header.owner, at, sizeof header.owner);
  std::memcpy(&header.slot, at + sizeof header.owner, sizeof header.slot);
  return header;
}

}  // namespace

StringSpace::StringSpace(std::size_t capacity)
    : arena_(new char[capacity]), capacity_(capacity) {}

StringSpace StringSpace::theSpace;

// Old offsets mean nothing in the new arena, and a TemporaryText still alive would later count
// temporaries_ below zero.
void StringSpace::reset(std::size_t capacity) {
  arena_.reset(new char[capacity]);
  capacity_ = capacity;
  top_ = 0;
  live_ = 0;
  temporaries_ = 0;
}

// Live bytes decide whether there is room, and the rounded slot only whether to compact. If 13
// bytes plus a header are all that is left, the slot of 16 does not fit even after compacting, so
// it shrinks to 13 and the text is still placed.
std::uint32_t StringSpace::allocateAfterCompaction(ProgramString& owner, std::size_t length, std::size_t slot) {
  // No room even once every dead text is reclaimed.
  if (capacity_ - live_ < headerSize + length) raiseError(OutOfStringSpace);
  if (capacity_ - top_ < headerSize + slot) compact();
  if (capacity_ - top_ < headerSize + slot) slot = length;
  return place(owner, length, slot);
}

// Slides live texts down over dead ones in one pass. A text is never longer than its slot, so
// write cannot overtake read, and the header is copied out before anything overwrites it.
// Afterwards top_ equals live_.
void StringSpace::compact() noexcept {
  std::size_t write = 0;
  for (std::size_t read = 0; read < top_;) {
    Header header = readHeader(bytesAt(static_cast<std::uint32_t>(read)));
    if (header.owner != nullptr) {
      // The true length is known only to the owner; the header holds the slot size, which may be
      // larger.
      std::size_t length = header.owner->length_;
      if (write != read) std::memmove(arena_.get() + write, arena_.get() + read, headerSize + length);
      writeHeader(static_cast<std::uint32_t>(write), header.owner, length);
      header.owner->offset_ = static_cast<std::uint32_t>(write + headerSize);
      write += headerSize + length;
    }
    // Steps by the old slot size from the saved copy, as the header in the arena may already be
    // rewritten.
    read += headerSize + header.slot;
  }
  top_ = write;
}

// Checks before counting: when the 21st temporary raises, its constructor has not finished, its
// destructor will not run, and the count stays right.
void StringSpace::enterTemporary() {
  if (temporaries_ >= maxTemporaries) raiseError(StringFormulaTooComplex);
  ++temporaries_;
}

// ---- ProgramString ----

ProgramString::ProgramString(ProgramString&& other) noexcept { adopt(std::move(other)); }

ProgramString& ProgramString::operator=(ProgramString&& other) noexcept {
  // Without this test a self-move would release the text and then adopt nothing.
  if (this == &other) return *this;
  release();
  adopt(std::move(other));
  return *this;
}

ProgramString::~ProgramString() { release(); }

// The bytes must lie outside the space, since allocate may compact it and move texts before they
// are copied.
ProgramString ProgramString::fromBytes(std::string_view bytes) {
  if (bytes.size() > maxLength) raiseError(IllegalFunctionCall);
  ProgramString text;
  if (bytes.empty()) return text;
  StringSpace& space = StringSpace::instance();
  std::uint32_t at = space.allocate(text, bytes.size());
  std::memcpy(space.bytesAt(at), bytes.data(), bytes.size());
  text.offset_ = at;
  text.length_ = static_cast<std::uint32_t>(bytes.size());
  return text;
}

// Expects this object to hold no text. The header must name the new owner, or a compaction would
// update the old one; emptying other keeps its destructor from killing the text.
void ProgramString::adopt(ProgramString&& other) noexcept {
  offset_ = other.offset_;
  length_ = other.length_;
  if (length_ != 0) StringSpace::instance().setOwner(offset_, this);
  other.offset_ = noText;
  other.length_ = 0;
}

// ---- temporaries and joins ----

TemporaryText::TemporaryText() { StringSpace::instance().enterTemporary(); }

TemporaryText::~TemporaryText() { StringSpace::instance().leaveTemporary(); }

void joinInto(TemporaryText& result, TextPiece a, TextPiece b) {
  std::size_t length = a.size() + b.size();
  if (length > ProgramString::maxLength) raiseError(IllegalFunctionCall);
  ProgramString joined;
  if (length != 0) {
    StringSpace& space = StringSpace::instance();
    std::uint32_t at = space.allocate(joined, length);
    // Read the pieces only now: making room may have moved them.
    std::string_view first = a.bytes();
    std::string_view second = b.bytes();
    if (!first.empty()) std::memcpy(space.bytesAt(at), first.data(), first.size());
    if (!second.empty()) std::memcpy(space.bytesAt(at) + first.size(), second.data(), second.size());
    joined.offset_ = at;
    joined.length_ = static_cast<std::uint32_t>(length);
  }
  // The old text of result lives until this move, so either piece may be that very text.
  result.text() = std::move(joined);
}

}  // namespace kavelo
