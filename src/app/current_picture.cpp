// SPDX-License-Identifier: MIT
#include "app/current_picture.h"

#include "app/frame.h"
#include "app/list_lines.h"
#include "app/picture_watch.h"
#include "platform/host/standard_options.h"
#include "platform/machine/machine_file.h"

namespace kavelo {

namespace {

// Keeps the name of the last copied picture as a record of two lines and reads it back. Writer and
// reader share this first line, so changing it makes records already kept count as none. The
// answer to --current needs both that name and the temporary picture's path.
constexpr std::string_view formatLine = "kavelo current picture 1\n";
// A line of the list can be no longer.
constexpr std::size_t largestRecord = 40 * 1024;

}  // namespace

bool recordCurrentPicture(const MachineFolder& machine, std::string_view chosenName) {
  const std::string text = std::string(formatLine) + std::string(chosenName) + "\n";
  return replaceMachineFile(machine.currentPictureFile(), text, LastLink::Kept, 0644).ok();
}

std::string currentPictureNotKept(const MachineFolder& machine) {
  return "kavelo: the name of the new picture could not be kept in " + machine.currentPictureFile().string() +
         " (kavelo --current names the one before)\n";
}

std::optional<std::string> currentPicture(const MachineFolder& machine) {
  std::optional<std::string> text = readMachineFile(machine.currentPictureFile(), largestRecord);
  if (!text || !text->starts_with(formatLine) || !text->ends_with('\n')) return std::nullopt;
  // The format line ends in LF itself, so a record of that line alone gets this far. The length
  // then wraps from 0 - 1 to the largest size_t, substr gives an empty text, and the next test
  // turns it away.
  std::string name = text->substr(formatLine.size(), text->size() - formatLine.size() - 1);
  if (name.empty() || name.find('\n') != std::string::npos) return std::nullopt;
  return name;
}

int answerCurrent(const EnvironmentLookup& environment, std::ostream& out, std::ostream& errors) {
  std::optional<MachineFolder> machine = MachineFolder::locate(environment);
  if (!machine) {
    errors << "kavelo: no machine folder: set KAVELO_MACHINE or HOME\n" << std::flush;
    return exitNoMachine;
  }
  std::optional<std::string> name = currentPicture(*machine);
  std::optional<std::filesystem::path> copy = temporaryPicturePath(*machine);
  if (!name || !copy) {
    errors << "kavelo: no run has copied a picture on the machine " << machine->root().string() << " yet\n"
           << std::flush;
    return exitNoCurrentPicture;
  }
  // The flush comes before the stream is tested, so a write that fails only when the buffer is
  // emptied still gives exitAnswerLost.
  out << listedName(*name) << '\n' << copy->string() << '\n' << std::flush;
  return out ? 0 : exitAnswerLost;
}

}  // namespace kavelo
