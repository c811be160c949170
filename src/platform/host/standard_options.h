// SPDX-License-Identifier: MIT
#pragma once
// The options every program of the system answers the way Linux programs
// do, before it looks at its machine: the usage and the version. Answering
// one touches nothing.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

struct ProgramDescription {
  std::string_view name;                        // as the version line names it
  std::span<const std::string_view> helpWords;  // the arguments that ask for the usage
  std::string_view usage;                       // the whole usage text, lines ended by LF
};

// The status when standard output refused the usage or the version (a
// full disk, a closed output), as GNU programs fail when their output is
// lost; the same status a run gives for a lost report.
inline constexpr int exitAnswerLost = 120;

// For a help word writes the usage, for "--version" the name and the
// version of the system; then gives the exit status, 0, or exitAnswerLost
// when the text could not be written. Gives nothing for any other argument.
std::optional<int> answerHelpOrVersion(std::string_view argument, const ProgramDescription& program,
                                       std::ostream& out);
// Whether answerHelpOrVersion answers this argument.
bool asksHelpOrVersion(std::string_view argument, const ProgramDescription& program);

// The arguments of main, the program's own name left out.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace kavelo
