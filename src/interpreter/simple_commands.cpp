// SPDX-License-Identifier: MIT
// The commands that touch no file: ECHO and VER.

#include "interpreter/builtin_commands.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_words.h"
#include "platform/dos/dos_name.h"

namespace kavelo {

CommandOutcome failWith(CommandOutput& output, std::string_view message) {
  output.writeLine(message);
  return CommandOutcome::Failed;
}

std::optional<std::vector<std::string>> commandParameters(CommandOutput& output, std::string_view rest) {
  if (std::optional<std::string_view> open = unclosedQuote(trimBlanks(rest))) {
    failWith(output, parameterFormatMessage(*open));
    return std::nullopt;
  }
  return splitParameters(rest);
}

CommandOutcome echoCommand(const CommandContext& context, std::string_view rest) {
  if (trimBlanks(rest).empty()) {
    context.output.writeLine(context.echo == EchoState::On ? echoOnMessage : echoOffMessage);
    return CommandOutcome::Succeeded;
  }
  // One blank, or the "." of "ECHO.", only parts the text from the word;
  // blanks after it are part of the text.
  char first = rest.front();
  bool parted = first == ' ' || first == '\t' || first == '.';
  std::string_view text = parted ? rest.substr(1) : rest;
  if (first != '.') {
    std::string_view setting = trimBlanks(text);
    if (equalsIgnoringCase(setting, "ON") || equalsIgnoringCase(setting, "OFF")) {
      context.echo = equalsIgnoringCase(setting, "ON") ? EchoState::On : EchoState::Off;
      return CommandOutcome::Succeeded;
    }
  }
  context.output.writeLine(text);
  return CommandOutcome::Succeeded;
}

CommandOutcome versionCommand(const CommandContext& context, std::string_view rest) {
  if (!trimBlanks(rest).empty()) return failWith(context.output, tooManyParametersMessage);
  context.output.writeLine(versionMessage);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
