// SPDX-License-Identifier: MIT
#include "app/list_hints.h"

#include "app/frame.h"
#include "app/list_lines.h"
#include "app/picture_folder.h"
#include "platform/machine/machine_file.h"
#include "system/runtime_error.h"

namespace kavelo {

namespace {

// Turns the exit status of a finished run, and the list file as it stands now, into at most one
// line of advice. listMistakeHint picks out the statuses that a bad list can cause, reads the file
// again and speaks only when its bytes show the mistake; copyHint does the same for a run that
// failed at its COPY. An empty string means there is nothing to say, and the list itself is not
// changed here.
constexpr std::size_t largestListRead = 64 * 1024 * 1024;
constexpr std::string_view mend = "kavelo --update-list";

std::string hint(const std::string& text) { return "kavelo: " + text + "\n"; }

// A run that read its list to the end and then failed on the name it
// picked: its COPY said why on the screen.
std::string copyHint(const MachineFolder& machine, const std::string& list, const std::string& bytes,
                     std::string_view chosenName) {
  // Tested before the chosen name, because LF line ends run many names together: the name the run
  // picked is then only a symptom, and looking it up would give misleading advice.
  if (holdsLoneLineFeed(bytes)) {
    return hint("the list " + list + " has LF line ends, which a run reads as one long name; " + std::string(mend) +
                " (or unix2dos) ends its lines with CR LF");
  }
  if (chosenName.empty() || chosenName.find_first_of("\r\n") != std::string_view::npos) return {};
  std::optional<PictureFolder> folder = PictureFolder::of(machine);
  if (!folder) return {};
  const std::string name = listedName(chosenName);
  // The lookup uses the whole name, so my cat.jpg written without quotes is still found in the
  // folder, which leaves the missing quotes as the mistake.
  if (needsQuotes(chosenName) && folder->find(name).present) {
    return hint("the list names " + name + " without the double quotes that COPY needs around a name with a blank; " +
                std::string(mend) + " puts them there");
  }
  if (!folder->find(name).present) {
    return hint("the list names " + name + ", which is not in " + folder->hostPath().string() + "; " +
                std::string(mend) + " drops the pictures that are gone");
  }
  return {};
}

}  // namespace

std::string listMistakeHint(int exitStatus, const MachineFolder& machine, std::string_view chosenName) {
  const bool tooLong = exitStatus == SubscriptOutOfRange;
  const bool empty = exitStatus == InputPastEndOfFile;
  const bool copyFailed = exitStatus == exitCommandFailed || exitStatus == exitReportLost;
  if (!tooLong && !empty && !copyFailed) return {};
  const std::filesystem::path listPath = listFileOf(machine);
  std::optional<std::string> bytes = readMachineFile(listPath, largestListRead);
  if (!bytes) return {};
  const std::string list = listPath.string();
  if (tooLong) {
    const std::size_t lines = listLines(*bytes, LineEnds::AsARunReadsThem).size();
    // With 500 lines or fewer the list as it stands does not explain the status, so nothing is
    // said.
    if (lines <= listLineLimit) return {};
    return hint("the list " + list + " has " + std::to_string(lines) + " lines, and a run takes at most " +
                std::to_string(listLineLimit) + "; " + std::string(mend) + " makes it again, keeping " +
                std::to_string(listLineLimit));
  }
  if (empty) {
    if (!listLines(*bytes, LineEnds::AsARunReadsThem).empty()) return {};
    return hint("the list " + list + " is empty; " + std::string(mend) + " fills it from the pictures in c/windows");
  }
  return copyHint(machine, list, *bytes, chosenName);
}

}  // namespace kavelo
