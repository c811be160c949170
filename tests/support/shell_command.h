// SPDX-License-Identifier: MIT
#pragma once
// Commands given to the host's /bin/sh by tests that drive outside tools
// (tmux, mostly), where a command line is the tool's whole interface.

#include <string>

namespace kavelo::testing {

// What `command`, run by /bin/sh, writes to its standard output. Its exit
// status is not looked at: callers check what they read.
std::string outputOf(const std::string& command);

// `word` single-quoted for /bin/sh: it reaches the command as one argument,
// byte for byte.
std::string shellQuoted(const std::string& word);

}  // namespace kavelo::testing
