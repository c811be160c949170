// SPDX-License-Identifier: MIT
#pragma once
// runCommand: one command line carried out by a fresh command interpreter,
// which the program waits for.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine/environment.h"

namespace kavelo {

class PrinterEcho;
class ProgramLoader;
class SystemHandover;

class CommandExecution {
 public:
  static constexpr std::size_t maxCommandLength = 124;
  static constexpr std::string_view defaultInterpreter = "\\COMMAND.COM";

  // `echo` is the printer echo of the screen the commands show on.
  CommandExecution(ProgramLoader& loader, const Environment& environment, SystemHandover& handover,
                   PrinterEcho& echo)
      : loader_(loader), environment_(environment), handover_(handover), echo_(echo) {}

  void runCommand(std::string_view commandText);

  // Whether a command that ran reported a failure (exit code not 0).
  bool anyCommandFailed() const { return anyCommandFailed_; }
  // The signal of the key (Ctrl+C, Ctrl+\) that first broke a command off,
  // 0 when none did.
  int breakKeySignal() const { return breakKeySignal_; }

  // DOS's command tail: count byte, "/C ", the text, CR.
  const std::array<std::uint8_t, 129>& commandTail() const { return commandTail_; }
  // The interpreter to start: the value of the first "COMSPEC=" string, as
  // written, or "\COMMAND.COM" of the current drive when there is none.
  std::string interpreterPath() const;

 private:
  void buildCommandTail(std::string_view commandText);
  std::string_view tailText() const;

  ProgramLoader& loader_;
  const Environment& environment_;
  SystemHandover& handover_;
  PrinterEcho& echo_;
  std::array<std::uint8_t, 129> commandTail_{};
  bool anyCommandFailed_ = false;
  int breakKeySignal_ = 0;
};

}  // namespace kavelo
