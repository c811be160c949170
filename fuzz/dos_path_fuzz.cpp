// SPDX-License-Identifier: MIT
// Fuzz target for DOS path resolution: whatever the path and the current
// directory, a path that resolves names a place inside its drive's folder,
// and one that is refused is refused for a reason the resolution may give:
// "Path not found", "Invalid drive", or "Access denied" for a path whose
// last name is a device (NUL, CON, PRN, AUX, COM1 to COM4, LPT1 to LPT3,
// CLOCK$, with or without an extension), which no path that resolves names.
//
// The input is a drive byte, then the current directory up to the first LF,
// then the path; without an LF the whole rest is the path and every drive
// is at its root. The current directory goes to every drive, so that a path
// naming another drive goes on from it too.
//
// The machine folder is made once: two drives, folders that differ only in
// case, a file where a folder might be expected, a folder named "...", and
// beside the machine a folder that no path may reach. Nothing in it is a
// symbolic link: those are followed on purpose, and the check here is of
// the names alone.
//
//   fuzz/run 60 dos_path_fuzz

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"
#include "platform/machine/machine_folder.h"
#include "platform/machine/machine_state.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(std::string_view input, const std::string& why) {
  std::fprintf(stderr, "dos_path_fuzz: %s\n  input: [", why.c_str());
  for (unsigned char c : input) {
    if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "]\n");
  std::abort();
}

void writeFile(const fs::path& path, std::string_view contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// The folder that holds the machine and, beside it, what must stay out of
// reach. Removed at the exit.
class FuzzMachine {
 public:
  FuzzMachine() {
    std::string pattern = (fs::temp_directory_path() / "kavelo-fuzz-path-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    top_ = fs::canonical(pattern);
    root_ = top_ / "machine";
    const fs::path c = root_ / "c";
    for (const char* folder : {"windows/system", "WINDOWS", "pictures/old", "...", " blank"}) {
      fs::create_directories(c / folder);
    }
    fs::create_directories(root_ / "d" / "games" / "old");
    fs::create_directories(top_ / "outside");
    writeFile(c / "backgrnd.lst", "sea.jpg\r\n");
    writeFile(c / "windows" / "temp.jpg", "old picture");
    writeFile(c / "pictures" / "Sea.JPG", "sea");
    writeFile(c / "file.txt", "a file, not a folder");
    writeFile(root_ / "e", "a file where drive E:'s folder would be");
    writeFile(top_ / "outside" / "secret", "out of reach");
  }
  ~FuzzMachine() {
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  const fs::path& root() const { return root_; }

 private:
  fs::path top_;
  fs::path root_;
};

bool startsWith(const fs::path& path, const fs::path& prefix) {
  auto [inPrefix, inPath] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  if (inPrefix == prefix.end()) return true;
  // A trailing separator of the prefix shows as one empty last part.
  return inPrefix->empty() && std::next(inPrefix) == prefix.end();
}

// The names of a DOS path after "X:\", split at its separators.
std::vector<std::string> dosNames(std::string_view dosPath) {
  std::vector<std::string> names;
  std::string_view rest = dosPath.substr(3);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    names.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

// The device names, written out here rather than taken from the product.
bool isDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = kavelo::lowerAscii(c);
  for (std::string_view device :
       {"nul", "con", "prn", "aux", "com1", "com2", "com3", "com4", "lpt1", "lpt2", "lpt3", "clock$"}) {
    if (base == device) return true;
  }
  return false;
}

// Applies the parts of a path, split at either separator, to the names so
// far: "." stays, ".." goes up (never past the root), and one empty part
// may end it. False when the path is malformed.
bool applyPath(std::vector<std::string>& names, std::string_view path) {
  while (true) {
    const std::size_t end = path.find_first_of("\\/");
    const std::string_view part = path.substr(0, end);
    if (part.empty() && end != std::string_view::npos) return false;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!part.empty() && part != ".") {
      if (!kavelo::isValidDosName(part)) return false;
      names.emplace_back(part);
    }
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

// The last name a path comes to from the current directory, worked out from
// the names alone; empty for the root or a malformed path.
std::string lastNameOf(std::string_view directory, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::vector<std::string> names;
  if (path.empty() || (path.front() != '\\' && path.front() != '/')) {
    if (directory.size() > 1 && !applyPath(names, directory.substr(1))) return {};
  } else {
    path.remove_prefix(1);
  }
  if (!path.empty() && !applyPath(names, path)) return {};
  return names.empty() ? std::string() : names.back();
}

void checkResolved(std::string_view input, const kavelo::MachineFolder& machine,
                   const kavelo::ResolvedPath& resolved) {
  const fs::path drive = machine.driveFolder(resolved.drive);
  if (drive.empty() || !machine.hasDrive(resolved.drive)) fail(input, "resolved onto a drive that is not there");
  const std::string& dosPath = resolved.dosPath;
  if (dosPath.size() < 3 || dosPath[0] != resolved.drive || dosPath.substr(1, 2) != ":\\") {
    fail(input, "DOS path does not start with its drive: " + dosPath);
  }
  if (dosPath.size() > 3 && dosPath.back() == '\\') fail(input, "DOS path ends in a separator: " + dosPath);

  const fs::path& host = resolved.hostPath;
  if (!startsWith(host.lexically_normal(), drive.lexically_normal())) {
    fail(input, "host path outside its drive: " + host.string());
  }
  std::error_code error;
  const fs::path real = fs::weakly_canonical(host, error);
  if (error || !startsWith(real, fs::canonical(drive))) fail(input, "host path reaches outside: " + real.string());

  // Below the drive's folder, one host name for each DOS name, the same.
  const fs::path below = host.lexically_relative(drive);
  std::vector<std::string> hostNames;
  for (const fs::path& part : below) {
    if (part != ".") hostNames.push_back(part.string());
  }
  if (below != "." && hostNames.empty()) fail(input, "host path not below its drive: " + host.string());
  const std::vector<std::string> names = dosNames(dosPath);
  if (names != hostNames) fail(input, "host path " + host.string() + " does not spell " + dosPath);
  for (const std::string& name : names) {
    if (!kavelo::isValidDosName(name)) fail(input, "DOS path holds the name [" + name + "]: " + dosPath);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzMachine folder;
  static const kavelo::MachineFolder machine(folder.root());
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Mostly the drives that are there, sometimes one that is not.
  constexpr std::string_view driveChoices = "CCCCDDEAZ";
  kavelo::MachineState state;
  state.changeDrive(driveChoices[static_cast<unsigned char>(input[0]) % driveChoices.size()]);
  std::string_view path = input.substr(1);
  std::string directory = "\\";
  if (std::size_t lineEnd = path.find('\n'); lineEnd != std::string_view::npos) {
    directory = path.substr(0, lineEnd);
    path.remove_prefix(lineEnd + 1);
    if (directory.empty() || directory.front() != '\\') directory.insert(0, "\\");
    // A directory the state does not take leaves every drive at its root.
    bool taken = true;
    for (char letter = 'A'; letter <= 'Z'; ++letter) taken = state.changeDirectory(letter, directory);
    if (!taken) directory = "\\";
  }

  const kavelo::DosResult<kavelo::ResolvedPath> first = kavelo::resolveDosPath(machine, state, path);
  const kavelo::DosResult<kavelo::ResolvedPath> second = kavelo::resolveDosPath(machine, state, path);
  if (first.status.error != second.status.error || first.value.dosPath != second.value.dosPath ||
      first.value.hostPath != second.value.hostPath) {
    fail(input, "the same path resolved two ways");
  }
  if (!first.ok()) {
    const kavelo::DosError error = first.status.error;
    if (error == kavelo::DosError::AccessDenied) {
      if (!isDeviceName(lastNameOf(directory, path))) fail(input, "access denied to a path that names no device");
      return 0;
    }
    if (error != kavelo::DosError::PathNotFound && error != kavelo::DosError::InvalidDrive) {
      fail(input, "refused with DOS error " + std::to_string(static_cast<int>(error)));
    }
    return 0;
  }
  checkResolved(input, machine, first.value);
  if (isDeviceName(first.value.name())) fail(input, "resolved onto a device's name: " + first.value.dosPath);
  return 0;
}
