// SPDX-License-Identifier: MIT
#include "interpreter/invocation.h"

#include <filesystem>
#include <optional>

#include "interpreter/command_messages.h"
#include "interpreter/command_signals.h"
#include "interpreter/command_words.h"
#include "platform/files/host_dos_files.h"
#include "platform/machine/machine_owner.h"

namespace kavelo {

namespace {

// Joins the arguments into one line, sorts it into a session, a single command or nonsense, and
// runs it on a machine folder that already exists. Parsing comes first, so a line that makes no
// sense is reported without looking for the machine. The files and the interpreter are built only
// after both checks, on the same machine and host calls.
constexpr int succeeded = 0;
constexpr int failed = 1;

std::string joined(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // Testing the line, not the position, means that leading empty arguments add no blank: "",
    // "/C", "ver" gives "/C ver".
    if (!line.empty()) line += ' ';
    line += argument;
  }
  return line;
}

void reportUnknown(CommandOutput& output, std::string_view word) {
  if (word.starts_with("/")) {
    output.writeLine(invalidSwitchMessage(word));
    return;
  }
  output.writeLine(parameterFormatMessage(word));
}

// The machine that every program of the system uses. This interpreter
// only works on one that is there: making a new machine is the business of
// whoever sets one up.
std::optional<MachineFolder> existingMachine(const EnvironmentLookup& environment, CommandOutput& output) {
  std::optional<MachineFolder> machine = MachineFolder::locate(environment);
  if (!machine) {
    output.writeLine("No DOS machine: set KAVELO_MACHINE to the machine folder");
    return std::nullopt;
  }
  std::error_code error;
  // With the error code this overload does not throw: a folder that cannot be examined is reported
  // like a missing one.
  if (!std::filesystem::is_directory(machine->root(), error)) {
    output.writeLine("No DOS machine in " + machine->root().string() +
                     ": run kavelo once to make one, or set KAVELO_MACHINE");
    return std::nullopt;
  }
  return machine;
}

}  // namespace

std::optional<std::string> foreignMachineRefusalOf(const EnvironmentLookup& environment) {
  std::optional<MachineFolder> machine = MachineFolder::locate(environment);
  // Having no location is no refusal; runCommandProgram reports that case through existingMachine.
  if (!machine) return std::nullopt;
  return foreignMachineRefusal(*machine, "kavelo-command");
}

Invocation parseInvocation(std::span<const std::string> arguments) {
  std::string line = joined(arguments);
  std::string_view text = trimBlanks(withoutLineEnd(line));
  if (text.empty()) return {InvocationMode::Interactive, {}};
  // No blank is needed after the letter: "/cver" gives "ver". "/C" alone is still OneCommand, with
  // an empty text, and does not start a session.
  if (text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c')) {
    return {InvocationMode::OneCommand, std::string(trimBlanks(text.substr(2)))};
  }
  return {InvocationMode::Unknown, std::string(splitParameters(text).front())};
}

int runCommandProgram(std::span<const std::string> arguments, std::istream& input, CommandOutput& output,
                      const EnvironmentLookup& environment, InputEcho inputEcho, HostCalls& calls) {
  // The return type has to be written out: a deduced one would drop the reference, and a stream
  // cannot be copied.
  return runCommandProgram(
      arguments, [&input]() -> std::istream& { return input; }, output, environment, inputEcho, calls);
}

int runCommandProgram(std::span<const std::string> arguments, const SessionInput& input, CommandOutput& output,
                      const EnvironmentLookup& environment, InputEcho inputEcho, HostCalls& calls) {
  Invocation invocation = parseInvocation(arguments);
  if (invocation.mode == InvocationMode::Unknown) {
    reportUnknown(output, invocation.text);
    return failed;
  }
  std::optional<MachineFolder> machine = existingMachine(environment, output);
  if (!machine) return failed;

  // An end signal while a file is written out gives its replacement up.
  HostDosFiles files(*machine, calls, [] { return commandEndSignal() != 0; });
  // Declared after files, so it is destroyed before them.
  CommandInterpreter interpreter(*machine, files, output, calls);
  if (invocation.mode == InvocationMode::Interactive) {
    interpreter.runSession(input(), inputEcho);
    return succeeded;
  }
  // Only Failed becomes 1; any other outcome counts as success.
  return interpreter.execute(invocation.text) == CommandOutcome::Failed ? failed : succeeded;
}

}  // namespace kavelo
