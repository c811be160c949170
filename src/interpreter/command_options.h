// SPDX-License-Identifier: MIT
#pragma once
// kavelo-command's answers to --help (-h, /?) and --version, given as the
// first argument: the usage or the version, without looking at the
// machine. Every other command line is the interpreter's.

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace kavelo {

// The exit status when the arguments asked for the usage or the version
// (written to out), nothing when they are a command line or none.
std::optional<int> answerCommandOptions(std::span<const std::string> arguments, std::ostream& out);

// The same for the arguments of main, on standard output.
std::optional<int> answerCommandOptions(int argc, char** argv);

}  // namespace kavelo
