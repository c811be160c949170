// SPDX-License-Identifier: MIT
#pragma once
// The string space: one arena in which every ProgramString text lives. Each
// stored text is a header (its owner and the size of its slot) followed by
// its bytes, so a compaction can walk the arena, drop dead texts and tell
// each owner where its text moved.
//
// What the space holds is counted as every text's bytes plus the header,
// and a text finds no room exactly when that count leaves none. Slots are
// rounded up a little, and a store whose new text fits the slot of the old
// one reuses it: the count is the same as for a fresh copy, but the
// shuffle's four copies per pass then rarely reach the top of the arena and
// need a compaction. A compaction trims every slot to its text again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "system/program_string.h"

namespace kavelo {

class StringSpace {
 public:
  static constexpr std::size_t standardCapacity = 58690;  // offsets 1ABEh to FFFFh
  static constexpr std::size_t headerSize = sizeof(ProgramString*) + sizeof(std::uint16_t);
  static constexpr int maxTemporaries = 20;
  static constexpr std::size_t slotGrain = 8;

  explicit StringSpace(std::size_t capacity = standardCapacity);

  // The one string space of the process.
  static StringSpace& instance() { return theSpace; }
  // Gives the space a new capacity; every text must be gone.
  void reset(std::size_t capacity = standardCapacity);

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return top_; }
  // Bytes held by live texts, headers included.
  std::size_t liveBytes() const { return live_; }

 private:
  friend class ProgramString;
  friend class TemporaryText;
  friend void joinInto(TemporaryText&, TextPiece, TextPiece);

  // Room for a text of `length` bytes owned by `owner`, compacting first
  // when the top is reached; raises OutOfStringSpace when there is none.
  // Returns the offset of the bytes. Texts named by other owners may move.
  std::uint32_t allocate(ProgramString& owner, std::size_t length) {
    std::size_t slot = (length + slotGrain - 1) & ~(slotGrain - 1);
    if (capacity_ - top_ < headerSize + slot) [[unlikely]]
      return allocateAfterCompaction(owner, length, slot);
    return place(owner, length, slot);
  }
  // The slow path of allocate, with the slot it rounded `length` up to.
  std::uint32_t allocateAfterCompaction(ProgramString& owner, std::size_t length, std::size_t slot);
  std::uint32_t place(ProgramString& owner, std::size_t length, std::size_t slot) {
    auto start = static_cast<std::uint32_t>(top_);
    writeHeader(start, &owner, slot);
    top_ += headerSize + slot;
    live_ += headerSize + length;
    return start + static_cast<std::uint32_t>(headerSize);
  }
  // Whether a store of `length` bytes into the text at `offset` may reuse
  // its slot: it must fit, and a fresh copy must have found room.
  bool reusable(std::uint32_t offset, std::size_t length) const {
    return length <= slotSize(offset) && capacity_ - live_ >= headerSize + length;
  }
  std::size_t slotSize(std::uint32_t offset) const {
    std::uint16_t slot = 0;
    std::memcpy(&slot, bytesAt(offset) - sizeof slot, sizeof slot);
    return slot;
  }
  void writeHeader(std::uint32_t at, ProgramString* owner, std::size_t slot) noexcept {
    auto stored = static_cast<std::uint16_t>(slot);
    std::memcpy(bytesAt(at), &owner, sizeof owner);
    std::memcpy(bytesAt(at) + sizeof owner, &stored, sizeof stored);
  }
  void kill(std::uint32_t offset, std::size_t length) noexcept {
    setOwner(offset, nullptr);
    live_ -= headerSize + length;
  }
  void setOwner(std::uint32_t offset, ProgramString* owner) noexcept {
    std::memcpy(bytesAt(offset - static_cast<std::uint32_t>(headerSize)), &owner, sizeof owner);
  }
  void compact() noexcept;
  char* bytesAt(std::uint32_t offset) { return arena_.get() + offset; }
  const char* bytesAt(std::uint32_t offset) const { return arena_.get() + offset; }

  void enterTemporary();
  void leaveTemporary() noexcept { --temporaries_; }

  static StringSpace theSpace;

  std::unique_ptr<char[]> arena_;
  std::size_t capacity_;
  std::size_t top_ = 0;
  std::size_t live_ = 0;
  int temporaries_ = 0;
};

}  // namespace kavelo

namespace kavelo {

// Copying a text is the hot path of the shuffle: room at the top, one copy,
// and the old text marked dead.
inline ProgramString& ProgramString::operator=(const ProgramString& other) {
  if (this == &other) return *this;
  if (other.length_ == 0) {
    release();
    return *this;
  }
  StringSpace& space = StringSpace::instance();
  std::uint32_t length = other.length_;
  if (length_ != 0 && space.reusable(offset_, length)) {
    std::memcpy(space.bytesAt(offset_), space.bytesAt(other.offset_), length);
    space.live_ = space.live_ + length - length_;
    length_ = length;
    return *this;
  }
  // The new text is made while the old one still exists, as every store
  // does; making room may move both texts, so their offsets are read after.
  std::uint32_t at = space.allocate(*this, length);
  std::memcpy(space.bytesAt(at), space.bytesAt(other.offset_), length);
  if (length_ != 0) space.kill(offset_, length_);
  offset_ = at;
  length_ = length;
  return *this;
}

inline ProgramString::ProgramString(const ProgramString& other) { *this = other; }

inline std::string_view ProgramString::view() const {
  if (length_ == 0) return {};
  return {StringSpace::instance().bytesAt(offset_), length_};
}

inline void ProgramString::release() noexcept {
  if (length_ != 0) StringSpace::instance().kill(offset_, length_);
  offset_ = noText;
  length_ = 0;
}

}  // namespace kavelo
