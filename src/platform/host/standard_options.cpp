// SPDX-License-Identifier: MIT
#include "platform/host/standard_options.h"

#include <algorithm>

namespace kavelo {

bool asksHelpOrVersion(std::string_view argument, const ProgramDescription& program) {
  return argument == "--version" || std::ranges::find(program.helpWords, argument) != program.helpWords.end();
}

std::optional<int> answerHelpOrVersion(std::string_view argument, const ProgramDescription& program,
                                       std::ostream& out) {
  if (!asksHelpOrVersion(argument, program)) return std::nullopt;
  // Past the check above, anything but "--version" is one of the help words.
  if (argument == "--version") {
    out << program.name << ' ' << KAVELO_VERSION << '\n' << std::flush;
  } else {
    out << program.usage << std::flush;
  }
  // A full disk may show only once the buffer is flushed, so the stream is tested after that.
  return out ? 0 : exitAnswerLost;
}

std::vector<std::string> programArguments(int argc, char** argv) {
  // With argc 0 the range below would start past its end; argc 3 gives two strings.
  if (argc < 1) return {};
  return {argv + 1, argv + argc};
}

}  // namespace kavelo
