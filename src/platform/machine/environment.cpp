// SPDX-License-Identifier: MIT
#include "platform/machine/environment.h"

#include <cstdlib>

// POSIX leaves it to the program to declare environ; the array ends with a null pointer, which
// stops the loop below.
extern char** environ;

namespace kavelo {

EnvironmentLookup processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

EnvironmentLookup lookupIn(const Environment& environment) {
  return [&environment](std::string_view name) -> std::optional<std::string> {
    // With the "=" a lookup of PATH cannot match PATHEXT=.
    std::string prefix = std::string(name) + "=";
    if (const std::string* entry = findEnvironmentValue(environment, prefix)) return entry->substr(prefix.size());
    return std::nullopt;
  };
}

Environment processEnvironmentStrings() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

Environment machineEnvironment(Environment host) {
  // A COMSPEC= entry without a value still counts as present and is left alone.
  if (findEnvironmentValue(host, "COMSPEC=") == nullptr) host.insert(host.begin(), "COMSPEC=C:\\COMMAND.COM");
  return host;
}

}  // namespace kavelo
