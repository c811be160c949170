// SPDX-License-Identifier: MIT
#pragma once
// ProgramString: a counted text of 0 to 32,767 bytes with value semantics.
// Every stored text lives in the one StringSpace; assignment stores a copy.
// Dead texts are reclaimed by compacting the space when a text finds no room.
// Its operations are inline in string_space.h, which its users include.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavelo {

class StringSpace;

class ProgramString {
 public:
  static constexpr std::size_t maxLength = 32767;

  ProgramString() = default;
  ProgramString(const ProgramString& other);
  ProgramString(ProgramString&& other) noexcept;
  ProgramString& operator=(const ProgramString& other);
  ProgramString& operator=(ProgramString&& other) noexcept;
  ~ProgramString();

  // A new text holding these bytes (raises OutOfStringSpace when no room).
  static ProgramString fromBytes(std::string_view bytes);

  std::string_view view() const;
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string str() const { return std::string(view()); }

 private:
  friend class StringSpace;
  friend void joinInto(class TemporaryText&, class TextPiece, class TextPiece);
  static constexpr std::uint32_t noText = 0xFFFFFFFF;

  void release() noexcept;
  void adopt(ProgramString&& other) noexcept;

  std::uint32_t offset_ = noText;  // start of the bytes inside the space
  std::uint32_t length_ = 0;
};

// One piece of a join: bytes held by the host (literals, read buffers) or a
// text inside the space. Space texts are named by their owner, since a
// compaction may move them while the join makes room.
class TextPiece {
 public:
  TextPiece(std::string_view hostBytes) : host_(hostBytes) {}  // NOLINT: implicit by design
  TextPiece(const char* hostBytes) : host_(hostBytes) {}       // NOLINT
  TextPiece(const std::string& hostBytes) : host_(hostBytes) {}  // NOLINT
  TextPiece(const ProgramString& text) : text_(&text) {}       // NOLINT
  std::size_t size() const { return text_ ? text_->size() : host_.size(); }
  std::string_view bytes() const { return text_ ? text_->view() : host_; }

 private:
  std::string_view host_;
  const ProgramString* text_ = nullptr;
};

// The text of a join or a read that is not stored yet. At most
// StringSpace::maxTemporaries exist at once.
class TemporaryText {
 public:
  TemporaryText();
  TemporaryText(const TemporaryText&) = delete;
  TemporaryText& operator=(const TemporaryText&) = delete;
  ~TemporaryText();

  ProgramString& text() { return text_; }
  const ProgramString& text() const { return text_; }
  // Storing a temporary hands its text over; no copy is made.
  ProgramString take() { return std::move(text_); }

 private:
  ProgramString text_;
};

// a + b as a new temporary; "Illegal function call" over 32,767 bytes.
void joinInto(TemporaryText& result, TextPiece a, TextPiece b);

}  // namespace kavelo
