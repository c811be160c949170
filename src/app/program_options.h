// SPDX-License-Identifier: MIT
#pragma once
// kavelo's command line. The run itself reads no arguments: --update-list,
// --current, --help (-h, /?) and --version are answered without a run, and
// any other argument is refused, so a mistyped option never rewrites a
// list. The first argument decides.

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace kavelo {

// An argument kavelo does not know: nothing was run. The run itself never
// raises run-time error 2, so this status means only that.
inline constexpr int exitWrongArgument = 2;

// The exit status when the arguments are answered or refused without a run,
// nothing when the run is to go ahead (no arguments). The answer goes to
// out, a refusal or a failure to errors.
std::optional<int> answerOptions(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors);

// The same for the arguments of main, on standard output and standard error.
std::optional<int> answerOptions(int argc, char** argv);

}  // namespace kavelo
