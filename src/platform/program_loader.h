#pragma once
// Load and Execute Program (INT 21h function 4Bh): starts a program, hands
// it the command tail and a copy of the environment, and waits for it.

#include <string_view>

#include "platform/dos_status.h"
#include "platform/platform.h"

namespace kavelo {

struct ExecResult {
  // None when the program ran; otherwise why it could not be started.
  DosError error = DosError::None;
  // The program's exit code, when it ran (128 plus the signal that ended it).
  int exitCode = 0;
};

class ProgramLoader {
 public:
  virtual ~ProgramLoader() = default;
  // `programPath` is a DOS path on the machine, or an absolute host path
  // (one that begins with "/"). `commandTail` reaches the program as one
  // argument, unless it is empty. No shell ever sees either.
  virtual ExecResult loadAndExecute(std::string_view programPath, std::string_view commandTail,
                                    const Environment& environment) = 0;
};

}  // namespace kavelo
