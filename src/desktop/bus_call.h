// SPDX-License-Identifier: MIT
#pragma once
// One method call on the session bus, by dbus-send or else gdbus (the
// tool of the package gsettings comes in), taking one argument and
// answering one string.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/tool_steps.h"

namespace kavelo {

struct BusMethod {
  std::string_view destination;  // "ca.desrt.dconf"
  std::string_view objectPath;   // "/ca/desrt/dconf/Writer/user"
  std::string_view method;       // "ca.desrt.dconf.Writer.Change"
};

enum class BusArgument : std::uint8_t { Text, Bytes };

// Whether either tool is installed.
bool canCallBus(const ToolSteps& steps);

// The string the method answered; nullopt, after the line that says why,
// when the call failed (no bus, no such service, an error it answered).
std::optional<std::string> callBus(ToolSteps& steps, const BusMethod& method, BusArgument kind,
                                   const std::string& argument);

// Whether a program owns `name` on the session bus; nullopt, after the
// line that says why, when the bus could not be asked.
std::optional<bool> busNameHasOwner(ToolSteps& steps, std::string_view name);

}  // namespace kavelo
