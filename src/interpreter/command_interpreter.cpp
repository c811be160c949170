// SPDX-License-Identifier: MIT
#include "interpreter/command_interpreter.h"

#include <array>
#include <istream>
#include <string>
#include <utility>

#include "interpreter/command_messages.h"
#include "interpreter/command_words.h"
#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

namespace {

using Command = CommandOutcome (*)(const CommandContext&, std::string_view rest);

struct NamedCommand {
  std::string_view name;
  Command run;
};

constexpr std::array<NamedCommand, 7> builtinCommands{{
    {"CD", changeDirectoryCommand},
    {"CHDIR", changeDirectoryCommand},
    {"COPY", copyCommand},
    {"DIR", directoryCommand},
    {"TYPE", typeCommand},
    {"ECHO", echoCommand},
    {"VER", versionCommand},
}};

// What DOS reads of one typed line: 127 bytes before its CR.
constexpr std::size_t longestTypedLine = 127;

// The next line of the input without its LF, cut to what DOS reads: the
// rest of a longer line is passed over, so that no input, however long
// its lines, is held more than a line at a time. False at the end of the
// input.
bool readTypedLine(std::istream& input, std::string& line) {
  line.clear();
  bool any = false;
  for (int c = input.get(); c != std::char_traits<char>::eof(); c = input.get()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < longestTypedLine) line += static_cast<char>(c);
  }
  return any;
}

}  // namespace

CommandInterpreter::CommandInterpreter(MachineFolder machine, DosFiles& files, CommandOutput& output, HostCalls& calls)
    : machine_(std::move(machine)), files_(files), output_(output), calls_(calls) {}

CommandOutcome CommandInterpreter::execute(std::string_view line) {
  std::string_view text = trimBlanks(withoutLineEnd(line));
  if (text.empty()) return CommandOutcome::Succeeded;
  CommandContext context{machine_, files_, output_, echo_, calls_};
  if (isDriveOnly(text)) return changeDriveCommand(context, text[0]);

  CommandWords words = splitCommand(text);
  if (equalsIgnoringCase(words.word, "EXIT")) return CommandOutcome::Exit;
  for (const NamedCommand& command : builtinCommands) {
    if (equalsIgnoringCase(words.word, command.name)) return command.run(context, words.rest);
  }
  return failWith(output_, badCommandMessage);
}

std::string CommandInterpreter::prompt() const {
  MachineState state = MachineState::load(machine_);
  return std::string(1, state.currentDrive()) + ":" + inCapitals(state.currentDirectory(state.currentDrive())) + ">";
}

void CommandInterpreter::runSession(std::istream& input, InputEcho inputEcho) {
  std::string line;
  for (;;) {
    if (echo_ == EchoState::On) output_.write(prompt());
    if (!readTypedLine(input, line)) {
      // The end of the input: what follows starts on a line of its own.
      if (echo_ == EchoState::On) output_.write(dosLineEnd);
      return;
    }
    std::string_view typed = withoutLineEnd(line);
    if (echo_ == EchoState::On && inputEcho == InputEcho::Shown) output_.writeLine(typed);
    if (execute(typed) == CommandOutcome::Exit) return;
    // A blank line parts one command's output from the next prompt.
    if (echo_ == EchoState::On && !trimBlanks(typed).empty()) output_.write(dosLineEnd);
  }
}

}  // namespace kavelo
