// SPDX-License-Identifier: MIT
// Fuzz target for the command line of kavelo-command: each line of the
// input is carried out, in order, by one interpreter on a small machine,
// as a session would carry out what a user types.
//
// Whatever the lines, nothing outside the machine folder is made, changed
// or read: every host call of the file services must name a path on one
// of its drives (by the names, and by the real path too), the machine
// folder holds nothing new beside the drives but its state, the folders
// around it hold only what they held, with their files untouched, and
// nothing of what lies beside the machine shows in the output. After the
// input every handle is given back (no descriptor more than before) and
// no new contents are left waiting beside a file.
//
// The machine is made afresh for each input, so one input cannot fill the
// disk for the next; inputs are short, and the largest file is a few
// hundred kilobytes, so neither can one input.
//
//   fuzz/run 60 command_line_fuzz

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "interpreter/command_interpreter.h"
#include "interpreter/command_output.h"
#include "interpreter/invocation.h"
#include "platform/files/host_dos_files.h"
#include "platform/machine/machine_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t longestInput = 2048;
constexpr std::size_t mostLines = 32;
// In the names and the contents of what lies beside the machine.
constexpr std::string_view outsideMarker = "qz7outside7qz";

std::string_view currentInput;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "command_line_fuzz: %s\n  input: [", why.c_str());
  for (unsigned char c : currentInput) {
    if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "]\n");
  std::abort();
}

bool startsWith(const fs::path& path, const fs::path& prefix) {
  auto [inPrefix, inPath] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  return inPrefix == prefix.end();
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

int openDescriptors() {
  int count = 0;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count;
}

// Around the machine: three folders, each with a file that must stay as it
// is, and beside the machine a folder with a file that no command may
// reach.
//
//   top/sentinel  top/outside/qz7outside7qz
//   top/one/sentinel  top/one/two/sentinel  top/one/two/machine/
class FuzzMachine {
 public:
  FuzzMachine() {
    std::string pattern = (fs::temp_directory_path() / "kavelo-fuzz-command-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    top_ = fs::canonical(pattern);
    root_ = top_ / "one" / "two" / "machine";
    for (const fs::path& folder : guarded()) {
      fs::create_directories(folder);
      writeFile(folder / "sentinel", "sentinel of " + folder.string());
    }
    fs::create_directories(top_ / "outside");
    writeFile(top_ / "outside" / std::string(outsideMarker), outsideMarker);
    fs::create_directories(root_);
    for (const fs::path& folder : guarded()) {
      Guarded record{folder, namesIn(folder), readFile(folder / "sentinel"), {}};
      ::stat((folder / "sentinel").c_str(), &record.sentinelInfo);
      guards_.push_back(std::move(record));
    }
    bigFile_.resize(200 * 1024);
    for (std::size_t i = 0; i < bigFile_.size(); ++i) bigFile_[i] = static_cast<char>(i * 7 + i / 251);
  }
  ~FuzzMachine() {
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  const fs::path& root() const { return root_; }

  // The machine as every input finds it.
  void makeAfresh() const {
    std::error_code error;
    fs::remove_all(root_, error);
    if (error) fail("the machine could not be removed: " + error.message());
    const fs::path c = root_ / "c";
    for (const char* folder : {"windows/system", "pictures/old", "games", "..."}) fs::create_directories(c / folder);
    fs::create_directories(root_ / "d" / "games");
    writeFile(c / "backgrnd.lst", "c:\\pictures\\sea.jpg\r\nc:\\pictures\\big.bin\r\n");
    writeFile(c / "windows" / "temp.jpg", "old picture");
    writeFile(c / "pictures" / "sea.jpg", "the sea");
    writeFile(c / "pictures" / "Sea.JPG", "the other sea");
    writeFile(c / "pictures" / "big.bin", bigFile_);
    writeFile(c / "empty.txt", "");
    writeFile(c / "readonly.txt", "read only");
    ::chmod((c / "readonly.txt").c_str(), 0444);
    writeFile(c / "games" / "my game.txt", "a name with a blank");
    writeFile(root_ / "d" / "notes.txt", "notes on D:");
    writeFile(root_ / "e", "a file where drive E:'s folder would be");
  }

  // The folders around the machine hold what they held.
  void checkSurroundings() const {
    for (const Guarded& guard : guards_) {
      if (namesIn(guard.folder) != guard.names) fail("something made or removed in " + guard.folder.string());
      struct stat info {};
      const fs::path sentinel = guard.folder / "sentinel";
      if (::stat(sentinel.c_str(), &info) != 0 || info.st_mtim.tv_sec != guard.sentinelInfo.st_mtim.tv_sec ||
          info.st_mtim.tv_nsec != guard.sentinelInfo.st_mtim.tv_nsec || info.st_ino != guard.sentinelInfo.st_ino ||
          info.st_mode != guard.sentinelInfo.st_mode || readFile(sentinel) != guard.sentinel) {
        fail("sentinel changed: " + sentinel.string());
      }
    }
    const fs::path outside = top_ / "outside";
    if (namesIn(outside) != std::set<std::string>{std::string(outsideMarker)} ||
        readFile(outside / std::string(outsideMarker)) != outsideMarker) {
      fail("the folder beside the machine changed");
    }
  }

  // Beside the drives the machine holds only its state and its printer
  // file, and everything in it is a file or a folder.
  void checkMachine() const {
    for (const std::string& name : namesIn(root_)) {
      if (name != "c" && name != "d" && name != "e" && name != "state" && name != "state.lock" && name != "prn") {
        fail("made in the machine folder beside the drives: " + name);
      }
    }
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (error) fail("the machine could not be walked: " + error.message());
      const fs::file_status status = it->symlink_status();
      if (!fs::is_regular_file(status) && !fs::is_directory(status)) fail("made a special file: " + it->path().string());
    }
  }

 private:
  struct Guarded {
    fs::path folder;
    std::set<std::string> names;
    std::string sentinel;
    struct stat sentinelInfo;
  };

  std::vector<fs::path> guarded() const { return {top_, top_ / "one", top_ / "one" / "two"}; }

  fs::path top_;
  fs::path root_;
  std::vector<Guarded> guards_;
  std::string bigFile_;
};

// The host calls of the file services, each path checked first: inside the
// machine by its names, and by where it really leads.
class CheckedHostCalls final : public kavelo::HostCalls {
 public:
  explicit CheckedHostCalls(fs::path root) : root_(std::move(root)) {}

  int open(const char* path, int flags, mode_t mode) override {
    check("open", path);
    return HostCalls::open(path, flags, mode);
  }
  int makeUniqueFile(char* pathTemplate) override {
    check("make a new file", pathTemplate);
    int fd = HostCalls::makeUniqueFile(pathTemplate);
    if (fd >= 0) {
      check("made a new file", pathTemplate);
      madeFiles_.insert(pathTemplate);
    }
    return fd;
  }
  int stat(const char* path, struct stat* info) override {
    check("stat", path);
    return HostCalls::stat(path, info);
  }
  int access(const char* path, int mode) override {
    check("access", path);
    return HostCalls::access(path, mode);
  }
  int rename(const char* from, const char* to) override {
    check("rename from", from);
    check("rename to", to);
    return HostCalls::rename(from, to);
  }
  int unlink(const char* path) override {
    check("unlink", path);
    return HostCalls::unlink(path);
  }

  // The new files made for new contents that are still there: each one
  // must have been put in a file's place or removed.
  std::vector<std::string> newFilesLeft() {
    std::vector<std::string> left;
    for (const std::string& path : madeFiles_) {
      struct ::stat info {};
      if (::lstat(path.c_str(), &info) == 0) left.push_back(path);
    }
    madeFiles_.clear();
    return left;
  }

 private:
  // The file services work on the drives only, never on the machine's
  // own files beside them. A folder they hold open is named through its
  // descriptor, which is judged by the folder it stands for.
  void check(const char* call, const char* path) const {
    const fs::path named = fs::absolute(path).lexically_normal();
    const bool throughDescriptor = startsWith(named, "/proc/self/fd");
    if (!throughDescriptor && !onDrive(named)) fail(std::string(call) + " outside the drives: " + path);
    std::error_code error;
    const fs::path real = fs::weakly_canonical(named, error);
    if (error && throughDescriptor) fail(std::string(call) + " through a descriptor that leads nowhere: " + path);
    if (!error && !onDrive(real)) fail(std::string(call) + " leads outside the drives: " + real.string());
  }
  bool onDrive(const fs::path& path) const {
    if (!startsWith(path, root_)) return false;
    const fs::path below = path.lexically_relative(root_);
    const std::string drive = below.begin() == below.end() ? std::string() : below.begin()->string();
    return drive.size() == 1 && drive[0] >= 'a' && drive[0] <= 'z';
  }

  fs::path root_;
  std::set<std::string> madeFiles_;
};

std::vector<std::string_view> linesOf(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty() && lines.size() < mostLines) {
    std::size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return lines;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
           return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
         }) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzMachine folder;
  static CheckedHostCalls& calls = *new CheckedHostCalls(folder.root());
  if (size > longestInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  currentInput = input;
  folder.makeAfresh();
  const int descriptorsBefore = openDescriptors();

  const kavelo::MachineFolder machine(folder.root());
  kavelo::TextOutput output;
  {
    kavelo::HostDosFiles files(machine, calls);
    kavelo::CommandInterpreter interpreter(machine, files, output);
    for (std::string_view line : linesOf(input)) {
      // How the program would take the line as its arguments.
      const std::vector<std::string> arguments{std::string(line)};
      kavelo::parseInvocation(arguments);
      if (interpreter.execute(line) == kavelo::CommandOutcome::Exit) break;
      output.write(interpreter.prompt());
    }
  }

  if (openDescriptors() != descriptorsBefore) fail("a descriptor left open");
  folder.checkSurroundings();
  folder.checkMachine();
  for (const std::string& left : calls.newFilesLeft()) fail("new contents left beside a file: " + left);
  if (!containsIgnoringCase(input, outsideMarker) && containsIgnoringCase(output.text(), outsideMarker)) {
    fail("the output shows what lies beside the machine");
  }
  return 0;
}
