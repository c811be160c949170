#pragma once
// The string space: one arena in which every ProgramString text lives. Each
// stored text is a header (its owner and length) followed by its bytes, so a
// compaction can walk the arena, drop dead texts and tell each owner where
// its text moved. Copying a short text is a bump of the top and a memcpy.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "system/program_string.h"

namespace kavelo {

class StringSpace {
 public:
  static constexpr std::size_t standardCapacity = 58690;  // offsets 1ABEh to FFFFh
  static constexpr std::size_t headerSize = sizeof(ProgramString*) + sizeof(std::uint16_t);
  static constexpr int maxTemporaries = 20;

  explicit StringSpace(std::size_t capacity = standardCapacity);

  // The one string space of the process.
  static StringSpace& instance();
  // Gives the space a new capacity; every text must be gone.
  void reset(std::size_t capacity = standardCapacity);

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return top_; }
  // Bytes held by live texts, headers included.
  std::size_t liveBytes() const;
  int temporaries() const { return temporaries_; }

 private:
  friend class ProgramString;
  friend class TemporaryText;
  friend void joinInto(TemporaryText&, TextPiece, TextPiece);

  // Room for a text of `length` bytes owned by `owner`, compacting first
  // when the top is reached; raises OutOfStringSpace when there is none.
  // Returns the offset of the bytes. Texts named by other owners may move.
  std::uint32_t allocate(ProgramString& owner, std::size_t length);
  void kill(std::uint32_t offset) noexcept;
  void setOwner(std::uint32_t offset, ProgramString* owner) noexcept;
  void compact() noexcept;
  char* bytesAt(std::uint32_t offset) { return arena_.get() + offset; }
  const char* bytesAt(std::uint32_t offset) const { return arena_.get() + offset; }

  void enterTemporary();
  void leaveTemporary() noexcept { --temporaries_; }

  std::unique_ptr<char[]> arena_;
  std::size_t capacity_;
  std::size_t top_ = 0;
  int temporaries_ = 0;
};

}  // namespace kavelo
