// SPDX-License-Identifier: MIT
#pragma once
// Where the interpreter's text goes. A DOS console program writes bytes and
// ends its lines with CR LF; its error messages go the same way as the rest.

#include <string>
#include <string_view>

#include "platform/devices/terminal_text.h"
#include "platform/host/journal_stream.h"

namespace kavelo {

inline constexpr std::string_view dosLineEnd = "\r\n";

class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  virtual void write(std::string_view bytes) = 0;

  void writeLine(std::string_view text) {
    write(text);
    write(dosLineEnd);
  }
};

// A host file descriptor, standard output in the program. On a terminal
// the control bytes are shown as their glyphs (terminal_text.h).
class DescriptorOutput final : public CommandOutput {
 public:
  DescriptorOutput(int fd, ControlBytes controls, GlyphSet glyphs) : fd_(fd), controls_(controls), glyphs_(glyphs) {}
  // Gives up on the first host failure: nobody is left to tell.
  void write(std::string_view bytes) override;

 private:
  int fd_;
  ControlBytes controls_;
  GlyphSet glyphs_;
  JournalLines journal_;
};

// Keeps everything written, for whoever looks at it afterwards.
class TextOutput final : public CommandOutput {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kavelo
