// SPDX-License-Identifier: MIT
// Fuzz target for DOS path resolution: whatever the path and the current
// directory, a path that resolves names a place inside its drive's folder.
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
  if (std::size_t lineEnd = path.find('\n'); lineEnd != std::string_view::npos) {
    std::string directory(path.substr(0, lineEnd));
    path.remove_prefix(lineEnd + 1);
    if (directory.empty() || directory.front() != '\\') directory.insert(0, "\\");
    for (char letter = 'A'; letter <= 'Z'; ++letter) state.changeDirectory(letter, directory);
  }

  const kavelo::DosResult<kavelo::ResolvedPath> first = kavelo::resolveDosPath(machine, state, path);
  const kavelo::DosResult<kavelo::ResolvedPath> second = kavelo::resolveDosPath(machine, state, path);
  if (first.status.error != second.status.error || first.value.dosPath != second.value.dosPath ||
      first.value.hostPath != second.value.hostPath) {
    fail(input, "the same path resolved two ways");
  }
  if (!first.ok()) {
    if (first.status.error != kavelo::DosError::PathNotFound && first.status.error != kavelo::DosError::InvalidDrive) {
      fail(input, "refused with DOS error " + std::to_string(static_cast<int>(first.status.error)));
    }
    return 0;
  }
  checkResolved(input, machine, first.value);
  return 0;
}
