// SPDX-License-Identifier: MIT
// kavelo-command: the DOS command interpreter of KAVELO's machine.

#include <unistd.h>

#include <csignal>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/command_options.h"
#include "interpreter/command_output.h"
#include "interpreter/command_signals.h"
#include "interpreter/input_echo.h"
#include "interpreter/invocation.h"
#include "platform/host/descriptor_stream.h"

int main(int argc, char** argv) {
  if (auto status = kavelo::answerCommandOptions(argc, argv)) return *status;
  if (auto refusal = kavelo::foreignMachineRefusalOf(kavelo::processEnvironment())) {
    kavelo::DescriptorOutputStream errors(STDERR_FILENO);
    errors << "kavelo-command: " << *refusal << '\n';
    return kavelo::exitForeignMachine;
  }
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails as on a full disk
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // By hand on a terminal the control bytes of a name or a file are shown,
  // never acted on; on the screen of a run, the run shows them itself.
  kavelo::DescriptorOutput output(STDOUT_FILENO, kavelo::controlBytesFor(STDOUT_FILENO),
                                  kavelo::glyphSetFromEnvironment());
  kavelo::InputEcho echo = kavelo::inputEchoOf(STDIN_FILENO);
  // An end signal (a break the run passes on, Ctrl+C, a hang-up, Ctrl+\)
  // waits for the command in hand, or gives a COPY up at once: a file it
  // replaces is then in place or given up, never left half made beside the
  // old one. A session waiting for a line ends at once, its read cut short.
  // Then the signal ends this program as it would have straight away.
  kavelo::installCommandEndSignals();
  // The streams of the C++ library are made only for a session, which
  // reads its lines from standard input.
  std::optional<kavelo::DescriptorInputStream> lines;
  auto sessionInput = [&lines]() -> std::istream& { return lines.emplace(STDIN_FILENO); };
  int status = kavelo::runCommandProgram(arguments, sessionInput, output, kavelo::processEnvironment(), echo);
  int signal = kavelo::commandEndSignal();
  kavelo::removeCommandEndSignals();
  if (signal != 0) std::raise(signal);
  return status;
}
