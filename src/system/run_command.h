#pragma once
// runCommand: one command line carried out by a fresh command interpreter.

#include <array>
#include <cstdint>
#include <string_view>

namespace kavelo {

class CommandExecution {
 public:
  static constexpr std::size_t maxCommandLength = 124;

  void runCommand(std::string_view commandText);

  // DOS's command tail: count byte, "/C ", the text, CR.
  const std::array<std::uint8_t, 129>& commandTail() const { return commandTail_; }

 private:
  void buildCommandTail(std::string_view commandText);

  std::array<std::uint8_t, 129> commandTail_{};
};

}  // namespace kavelo
