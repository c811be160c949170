// SPDX-License-Identifier: MIT
#pragma once
// Load and Execute Program (INT 21h function 4Bh): starts a program, hands
// it the command tail and a copy of the environment, and waits for it.

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_status.h"
#include "platform/dos/printer_echo.h"
#include "platform/machine/environment.h"

namespace kavelo {

enum class PrinterOutcome : std::uint8_t { Fine, Failed };

struct ExecResult {
  // None when the program ran; otherwise why it could not be started.
  DosError error = DosError::None;
  // The program's exit code, when it ran (128 plus the signal that ended it).
  int exitCode = 0;
  // Failed when the printer failed while it echoed the program's output;
  // the echo stopped there, the program ran on.
  PrinterOutcome printer = PrinterOutcome::Fine;
  // The signal a key typed for the program broke it off with (SIGINT for
  // Ctrl+C, SIGQUIT for Ctrl+\), 0 when none: the user wants the whole job
  // to end.
  int breakKeySignal = 0;
};

class ProgramLoader {
 public:
  virtual ~ProgramLoader() = default;
  // `programPath` is a DOS path on the machine, or an absolute host path
  // (one that begins with "/"). `commandTail` reaches the program as one
  // argument, unless it is empty. No shell ever sees either. `echo` is the
  // printer echo of the console the program's output is shown on.
  virtual ExecResult loadAndExecute(std::string_view programPath, std::string_view commandTail,
                                    const Environment& environment, PrinterEcho& echo) = 0;
};

}  // namespace kavelo
