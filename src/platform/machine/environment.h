// SPDX-License-Identifier: MIT
#pragma once
// Environments: the strings a program gets in its environment block, and
// lookups of one variable, from such a block or from this process's own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

// The strings of the program's environment block, in order.
using Environment = std::vector<std::string>;

// The first environment string that begins exactly with `name` (which ends
// in '='), or nothing. An empty string ends the environment.
inline const std::string* findEnvironmentValue(const Environment& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.empty()) break;
    if (entry.starts_with(name)) return &entry;
  }
  return nullptr;
}

// Gives the value of one environment variable, or nullopt when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process.
EnvironmentLookup processEnvironment();

// The variables of `environment`, which must outlive the lookup.
EnvironmentLookup lookupIn(const Environment& environment);

// The strings of this process's environment, in order.
Environment processEnvironmentStrings();

// The environment that the machine's programs get, made from the host's:
// DOS's start-up puts COMSPEC=C:\COMMAND.COM at the front of it when nothing
// names the interpreter, so that it is found whatever the current drive.
Environment machineEnvironment(Environment host);

}  // namespace kavelo
