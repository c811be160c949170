// SPDX-License-Identifier: MIT
#pragma once
// The command interpreter: carries out DOS command lines on the machine,
// one at a time, either the one line it was started with or the lines that
// a user types after its prompt.
//
// It keeps nothing of the machine itself: the current drive and the
// current directory of every drive are read from the machine's state for
// each line, and what CD and a drive change set is written there, so that
// every later interpreter sees it.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "interpreter/builtin_commands.h"
#include "interpreter/command_output.h"
#include "platform/files/dos_files.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

// Whether the lines read are to be shown after the prompt: a terminal that
// echoes shows what the user types by itself, a file or a pipe does not.
enum class InputEcho : std::uint8_t { Shown, NotShown };

class CommandInterpreter {
 public:
  CommandInterpreter(MachineFolder machine, DosFiles& files, CommandOutput& output,
                     HostCalls& calls = HostCalls::real());

  // Carries out one command line. Exit for EXIT.
  CommandOutcome execute(std::string_view line);

  // Prompts and carries out line after line until EXIT or the end of the
  // input.
  void runSession(std::istream& input, InputEcho inputEcho);

  // The current drive and its current directory, then ">": "C:\WINDOWS>".
  std::string prompt() const;

 private:
  MachineFolder machine_;
  DosFiles& files_;
  CommandOutput& output_;
  HostCalls& calls_;
  EchoState echo_ = EchoState::On;
};

}  // namespace kavelo
