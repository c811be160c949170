// SPDX-License-Identifier: MIT
#pragma once
// A machine of its own for each test, and command lines carried out on it
// the way KAVELO has them carried out: every line by a fresh interpreter,
// with what it writes kept.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "interpreter/command_interpreter.h"
#include "interpreter/command_output.h"
#include "platform/files/host_dos_files.h"
#include "platform/machine/machine_state.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {

struct LineResult {
  CommandOutcome outcome = CommandOutcome::Succeeded;
  std::string output;
};

class InterpreterTest : public ::testing::Test {
 protected:
  LineResult run(std::string_view line, HostCalls& calls = HostCalls::real()) const {
    HostDosFiles files(machine.machine(), calls);
    TextOutput output;
    CommandInterpreter interpreter(machine.machine(), files, output, calls);
    CommandOutcome outcome = interpreter.execute(line);
    return {outcome, output.text()};
  }

  MachineState state() const { return MachineState::load(machine.machine()); }
  void makeDrive(char letter) const { machine.makeFolder(machine.root() / std::string(1, letter)); }
  void writeOnC(const std::string& relative, const std::string& contents) const {
    machine.writeHostFile(machine.onC(relative), contents);
  }
  std::string readOnC(const std::string& relative) const { return TemporaryMachine::readHostFile(machine.onC(relative)); }

  TemporaryMachine machine;
};

// A message of the interpreter as one line of output.
inline std::string line(std::string_view text) { return std::string(text) + "\r\n"; }

}  // namespace kavelo::testing
