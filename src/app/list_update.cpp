// SPDX-License-Identifier: MIT
#include "app/list_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/list_mend.h"
#include "app/picture_folder.h"
#include "platform/host/host_walk.h"
#include "platform/machine/machine_file.h"
#include "platform/machine/machine_lock.h"
#include "platform/machine/machine_owner.h"

namespace kavelo {

namespace {

// Far more than 500 lines of the longest names a folder can hold.
constexpr std::size_t largestList = 64 * 1024 * 1024;

// Writes the messages for standard error, and holds the choice of how control bytes in names and
// paths are shown.
class Report {
 public:
  Report(std::ostream& errors, ControlBytes bytes) : errors_(errors), bytes_(bytes) {}

  std::string shown(std::string_view text) const {
    if (bytes_ == ControlBytes::AsWritten) return std::string(text);
    return withControlBytesShown(text, glyphSetFromEnvironment());
  }
  // Hands back the exit status so that a caller can print and leave in one statement. It fits only
  // where the list has not been replaced. The line is printed as given, so callers pass paths
  // through shown first.
  int fail(const std::string& line) const {
    errors_ << "kavelo: " << line << '\n' << std::flush;
    return exitListUnchanged;
  }
  // Prints nothing for an empty list of names, so callers need not test for that.
  void leftOut(const std::vector<std::string>& names, const std::string& why) const {
    if (names.empty()) return;
    errors_ << "kavelo: " << count(names.size()) << " left out, " << why << ":\n";
    for (const std::string& name : names) errors_ << "  " << shown(name) << '\n';
    errors_ << std::flush;
  }
  static std::string count(std::size_t pictures) {
    return std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures");
  }

 private:
  std::ostream& errors_;
  ControlBytes bytes_;
};

// The old list's names, each as the folder has it now; blank lines are
// nobody's. Nothing when there is no list yet.
std::vector<OldEntry> oldEntries(const PictureFolder& folder, const std::string& listBytes) {
  // Read with AsMeant, so a list with LF line ends, which a run takes as one long name, comes
  // apart into its names and can be written back with CR LF.
  std::vector<OldEntry> entries;
  for (const std::string& line : listLines(listBytes, LineEnds::AsMeant)) {
    std::string name = listedName(line);
    if (!name.empty()) entries.push_back(folder.find(name));
  }
  return entries;
}

}  // namespace

// The steps that can refuse come before the report to out, and each of them returns at once, so
// the line about the new list is printed only when the list on disk matches it.
int updateList(const EnvironmentLookup& environment, std::ostream& out, std::ostream& errors, ControlBytes errorBytes) {
  Report report(errors, errorBytes);
  std::optional<MachineFolder> machine = MachineFolder::locate(environment);
  if (!machine) {
    errors << "kavelo: no machine folder: set KAVELO_MACHINE or HOME\n" << std::flush;
    return exitNoMachine;
  }
  if (std::optional<std::string> refusal = foreignMachineRefusal(*machine, "kavelo")) {
    errors << "kavelo: " << *refusal << '\n' << std::flush;
    return exitNoMachine;
  }
  std::optional<PictureFolder> folder = PictureFolder::of(*machine);
  const std::string folderShown = report.shown((machine->driveFolder('C') / "windows").string());
  if (!folder) return report.fail("no folder of pictures: " + folderShown + " is missing");
  const std::filesystem::path listPath = listFileOf(*machine);
  const std::string listShown = report.shown(listPath.string());

  // The lock object lives to the end of the function, so the list is read, mended and replaced
  // under the same lock. Reading it earlier could lose an order that a run wrote in between.
  MachineLock lock(*machine);
  if (!lock.status().ok()) return report.fail("the machine " + report.shown(machine->root().string()) + " cannot be locked");
  std::vector<std::string> pictures;
  std::vector<std::string> unlistable;
  if (!folder->pictures(pictures, unlistable)) {
    return report.fail("no folder of pictures: " + report.shown(folder->hostPath().string()) + " cannot be read (" +
                       std::strerror(errno) + ")");
  }
  // mendList sorts the pictures but does not see these names, so they are sorted here to keep the
  // report independent of the order of the folder on disk.
  std::sort(unlistable.begin(), unlistable.end());
  std::string oldBytes;
  struct stat info {};
  // Only ENOENT means that there is no list yet; oldBytes then stays empty and the list is made
  // from the pictures alone. Any other failure goes on to the read, so a list that cannot be read
  // ends in a refusal and is not taken for a missing one.
  if (statThroughTrustedLinks(listPath, info) == 0 || errno != ENOENT) {
    std::optional<std::string> bytes = readMachineFile(listPath, largestList);
    if (!bytes) return report.fail("the list " + listShown + " cannot be read; it was left as it is");
    oldBytes = std::move(*bytes);
  }
  ListMend mend = mendList(oldEntries(*folder, oldBytes), std::move(pictures));
  // An empty list would stop the next run with "Input past end of file", so none is written. The
  // names that COPY cannot take are shown first, as they may be why nothing is left.
  if (mend.lines.empty()) {
    report.leftOut(unlistable, "as COPY cannot be given its name");
    return report.fail("no pictures in " + report.shown(folder->hostPath().string()) +
                       " (.jpg, .jpeg, .png, .gif, .bmp, .webp); the list was left as it is");
  }
  const std::string text = listText(mend.lines);
  // Compares the bytes, not the names: a list with the right names but LF line ends is still
  // replaced, and one that is already right is not written again.
  if (text != oldBytes) {
    // The list of a first run is made as the run makes its files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can be read only by setting it, hence the two calls above. With a mask of 022 the
    // mode asked for is 0644.
    DosStatus status = replaceMachineFile(listPath, text, LastLink::Followed, 0666 & ~mask);
    if (!status.ok()) {
      return report.fail("the list " + listShown + " could not be replaced (" + std::strerror(errno) +
                         "); it was left as it is");
    }
  }
  out << "the list now holds " << Report::count(mend.lines.size()) << ": " << mend.added << " new, " << mend.gone
      << " gone\n" << std::flush;
  report.leftOut(mend.leftOut, "as a list holds at most " + std::to_string(listLineLimit));
  report.leftOut(unlistable, "as COPY cannot be given its name");
  // Pictures left out for either reason give exitListIncomplete, even when the list needed no
  // change.
  return mend.leftOut.empty() && unlistable.empty() ? exitListComplete : exitListIncomplete;
}

}  // namespace kavelo
