// SPDX-License-Identifier: MIT
#include "support/shell_command.h"

#include <array>
#include <cstdio>

namespace kavelo::testing {

std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  ::pclose(pipe);
  return output;
}

std::string shellQuoted(const std::string& word) {
  // Nothing is special inside single quotes but the quote itself, which
  // has to close the quoting, stand escaped and open it again.
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
      continue;
    }
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace kavelo::testing
