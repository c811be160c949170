// SPDX-License-Identifier: MIT
#include "app/first_run_hint.h"

#include "system/runtime_error.h"

namespace kavelo {

std::string firstRunHint(int exitStatus, FolderCreation creation, const MachineFolder& machine) {
  // The run opens no file but the list, so "File not found" is the list.
  const bool listMissing = exitStatus == FileNotFound;
  if (!listMissing && creation != FolderCreation::Created) return {};
  const std::filesystem::path driveC = machine.driveFolder('C');
  std::string hint = "kavelo: ";
  if (creation == FolderCreation::Created) hint += "made the new machine folder " + machine.root().string() + "; ";
  if (listMissing) {
    hint += "the list " + (driveC / "backgrnd.lst").string() + " is missing";
  } else {
    hint += "drive C: is " + driveC.string();
  }
  hint += "\nkavelo: put the pictures in " + (driveC / "windows").string() +
          "/ and their names in c/backgrnd.lst; man kavelo shows how\n";
  return hint;
}

}  // namespace kavelo
