// SPDX-License-Identifier: MIT
#include "app/first_run_hint.h"

#include <unistd.h>

#include "app/list_hints.h"
#include "platform/devices/terminal_text.h"
#include "system/runtime_error.h"

namespace kavelo {

std::string firstRunHint(int exitStatus, FolderCreation creation, const MachineFolder& machine) {
  // The run opens no file but the list, so "File not found" is the list.
  const bool listMissing = exitStatus == FileNotFound;
  const bool created = creation == FolderCreation::Created;
  if (!listMissing && !created) return {};
  std::string hint = "kavelo: ";
  if (created) {
    hint += "made a new machine folder, " + machine.root().string();
    if (listMissing) hint += "; its list c/backgrnd.lst is missing";
  } else {
    hint += "the list " + (machine.driveFolder('C') / "backgrnd.lst").string() + " is missing";
  }
  // The last line is short and always the same, so it never wraps.
  return hint + "\n" + std::string(firstRunHintLastLine) + "\n";
}

std::string hintsAfterRun(int exitStatus, FolderCreation creation, const MachineFolder& machine,
                          std::string_view chosenName) {
  std::string hints = firstRunHint(exitStatus, creation, machine) + listMistakeHint(exitStatus, machine, chosenName);
  if (controlBytesFor(STDERR_FILENO) == ControlBytes::AsWritten) return hints;
  return withControlBytesShown(hints, glyphSetFromEnvironment());
}

}  // namespace kavelo
