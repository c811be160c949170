// SPDX-License-Identifier: MIT
#include "desktop/bus_call.h"

#include <vector>

#include "desktop/desktop_text.h"

namespace kavelo {

namespace {

// Makes one session-bus call through a command line tool, dbus-send where it is installed and
// gdbus otherwise, and turns what the tool printed back into a value. The two tools want their
// argument spelled differently and print the answer differently, so each branch pairs its own way
// of writing the argument with its own way of reading the reply. Processes are started through the
// ToolSteps passed in, and an empty optional means that no usable answer came back.
std::string byteList(const std::string& bytes, std::string_view separator) {
  std::string list;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) list += separator;
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xFF gives "255", not "-1".
    list += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return list;
}

// dbus-send prints a string answer as it is, in double quotes, after
// "string ".
std::optional<std::string> dbusSendAnswer(const std::string& output) {
  constexpr std::string_view mark = "string \"";
  std::size_t start = output.find(mark);
  std::size_t end = output.rfind('"');
  // Searching for the last quote keeps quotes inside the answer. A lone opening quote is itself
  // the last one, at start + 7, which is below start + 8 and so counts as no answer.
  if (start == std::string::npos || end < start + mark.size()) return std::nullopt;
  return output.substr(start + mark.size(), end - start - mark.size());
}

}  // namespace

// callBus and busNameHasOwner fall back to gdbus without checking for it, so this is the test to
// make before them.
bool canCallBus(const ToolSteps& steps) { return steps.installed("dbus-send") || steps.installed("gdbus"); }

std::optional<std::string> callBus(ToolSteps& steps, const BusMethod& method, BusArgument kind,
                                   const std::string& argument) {
  if (steps.installed("dbus-send")) {
    // Text "abc" becomes string:abc, and the two bytes 'a' and NUL become array:byte:97,0.
    std::string given = kind == BusArgument::Text ? "string:" + argument : "array:byte:" + byteList(argument, ",");
    std::optional<std::string> output =
        steps.query({"dbus-send", "--session", "--print-reply", "--dest=" + std::string(method.destination),
                     std::string(method.objectPath), std::string(method.method), given});
    if (!output) return std::nullopt;
    if (std::optional<std::string> answer = dbusSendAnswer(*output)) return answer;
    // Reached when the tool ran but printed no quoted string.
    steps.report("dbus-send gave no answer to " + std::string(method.method));
    return std::nullopt;
  }
  // gdbus reads each argument as GVariant text, of the type the method
  // takes, and prints the answer as a tuple of GVariant text.
  std::string given = kind == BusArgument::Text ? gvariantString(argument) : "[" + byteList(argument, ", ") + "]";
  std::optional<std::string> output =
      steps.query({"gdbus", "call", "--session", "--dest", std::string(method.destination), "--object-path",
                   std::string(method.objectPath), "--method", std::string(method.method), given});
  if (!output) return std::nullopt;
  if (std::optional<std::string> answer = gvariantStringValue(*output)) return answer;
  steps.report("gdbus gave no answer to " + std::string(method.method));
  return std::nullopt;
}

std::optional<bool> busNameHasOwner(ToolSteps& steps, std::string_view name) {
  std::optional<std::string> output;
  if (steps.installed("dbus-send")) {
    output = steps.query({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + std::string(name)});
  } else {
    output = steps.query({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                          gvariantString(name)});
  }
  // Not being able to ask stays distinct from false, which means the bus answered that nobody owns
  // the name.
  if (!output) return std::nullopt;
  // dbus-send: "boolean true"; gdbus: "(true,)".
  return output->find("true") != std::string::npos;
}

}  // namespace kavelo
