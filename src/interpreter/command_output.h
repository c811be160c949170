// SPDX-License-Identifier: MIT
#pragma once
// Where the interpreter's text goes. A DOS console program writes bytes and
// ends its lines with CR LF; its error messages go the same way as the rest.

#include <string>
#include <string_view>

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

// A host file descriptor, standard output in the program.
class DescriptorOutput final : public CommandOutput {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  // Gives up on the first host failure: nobody is left to tell.
  void write(std::string_view bytes) override;

 private:
  int fd_;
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
