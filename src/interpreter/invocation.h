// SPDX-License-Identifier: MIT
#pragma once
// How kavelo-command is started. Its arguments joined by single blanks are
// its DOS command line: a program hands over the whole command tail
// ("/C cd c:\windows") as one argument, a user in a shell types it as
// several. "/C" (either case) and a command line carry out that one line
// and end; no arguments at all start an interactive session.

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>

#include "interpreter/command_interpreter.h"
#include "interpreter/command_output.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

// The status with which the superuser is refused a machine folder of
// another user, as kavelo refuses it.
inline constexpr int exitForeignMachine = 125;

// The line that refuses the machine of this environment to the running
// user (platform/machine/machine_owner.h); nullopt when it may be used or there is none.
std::optional<std::string> foreignMachineRefusalOf(const EnvironmentLookup& environment);

enum class InvocationMode : std::uint8_t { Interactive, OneCommand, Unknown };

struct Invocation {
  InvocationMode mode = InvocationMode::Interactive;
  // OneCommand: the line after "/C". Unknown: the first word not understood.
  std::string text;
};

Invocation parseInvocation(std::span<const std::string> arguments);

// The whole program: finds the machine, then runs the one command or the
// session. Gives the exit status: 0 when the command did what it was asked
// (and after a session), 1 when it failed, when the machine is missing or
// when the arguments make no sense. Files are written through `calls`.
int runCommandProgram(std::span<const std::string> arguments, std::istream& input, CommandOutput& output,
                      const EnvironmentLookup& environment, InputEcho inputEcho, HostCalls& calls = HostCalls::real());
// The same, with the session's input made only when a session reads it.
using SessionInput = std::function<std::istream&()>;
int runCommandProgram(std::span<const std::string> arguments, const SessionInput& input, CommandOutput& output,
                      const EnvironmentLookup& environment, InputEcho inputEcho, HostCalls& calls = HostCalls::real());

}  // namespace kavelo
