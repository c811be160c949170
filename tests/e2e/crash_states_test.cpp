// SPDX-License-Identifier: MIT
// Every state a crash could leave of a machine folder, worked out from the
// record of a real run on a real folder (support/crash_states.h): in each,
// the list, the state and temp.jpg (and a COPY's new file) are each the
// version before the run or the one after it, byte for byte, and once the
// run has ended always the one after: a success is never undone. A new
// kavelo-command works on it; a normal run of the built kavelo on it ends
// with status 0 and leaves nothing but the user's files, temp.jpg, the
// state and its lock; and files of the user's named like a writer's, in
// every folder, are there before that run and after it, as they were.
// Each on a host with unnamed files, on one without, and on one without
// whose file systems are FUSE ones (folder fsyncs that make nothing last).
//
// The recorded run is the run's own steps in this process, with a clock that
// ends the shuffle after a few passes, and its commands are the
// interpreter's own program carried out in this process as well, so that
// one set of recording host calls sees every file operation of the run and
// of its commands in the order they were made, and the programs themselves
// need no way to be recorded. The commands are separate programs in a real
// run; in this process they do what kavelo-command does from its start to
// its end, without its signal handling, which writes nothing. The states
// are then checked by the built programs themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "interpreter/command_output.h"
#include "interpreter/invocation.h"
#include "platform/files/host_dos_files.h"
#include "support/crash_states.h"
#include "support/fakes.h"
#include "support/left_over_files.h"
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/recording_host_calls.h"
#include "support/sample_machine.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

using testing::CrashModel;
using testing::DiskImage;
using testing::SampleMachine;

const std::string listFile = "c/backgrnd.lst";
const std::string stateFile = "state";
const std::string pictureFile = "c/windows/temp.jpg";
const std::string copiedFile = "c/windows/nieuw.jpg";

// kavelo-command carried out in this process, through the host calls given.
class InProcessLoader final : public ProgramLoader {
 public:
  explicit InProcessLoader(HostCalls& calls) : calls_(calls) {}

  ExecResult loadAndExecute(std::string_view, std::string_view commandTail, const Environment& environment,
                            PrinterEcho&) override {
    std::vector<std::string> arguments;
    if (!commandTail.empty()) arguments.emplace_back(commandTail);
    EnvironmentLookup lookup = [&environment](std::string_view name) -> std::optional<std::string> {
      std::string prefix = std::string(name) + "=";
      if (const std::string* entry = findEnvironmentValue(environment, prefix)) return entry->substr(prefix.size());
      return std::nullopt;
    };
    std::istringstream input;
    TextOutput output;
    return {DosError::None, runCommandProgram(arguments, input, output, lookup, InputEcho::NotShown, calls_), {}};
  }

 private:
  HostCalls& calls_;
};

Environment machineSetting(const std::filesystem::path& root) { return {"KAVELO_MACHINE=" + root.string()}; }

enum class Shuffle : std::uint8_t { OnePass, SomePasses };

// A whole run on the machine at `root`, its shuffle one pass long or a few.
int runInProcess(const std::filesystem::path& root, HostCalls& calls, Shuffle shuffle = Shuffle::OnePass) {
  StringSpace::instance().reset();
  HostDosFiles files(MachineFolder(root), calls);
  testing::ScriptedTime time;
  time.hundredths = {1050, 1050, 1201};
  if (shuffle == Shuffle::SomePasses) time.hundredths = {1050, 1050, 1060, 1070, 1080, 1201};
  VideoMemory video;
  testing::RecordingDosConsole console;
  InProcessLoader loader(calls);
  Platform platform{files, time, video, console, loader, machineSetting(root)};
  int status = 0;
  {
    Frame frame(platform);
    status = frame.startUp();
  }
  StringSpace::instance().reset();
  return status;
}

int commandInProcess(const std::filesystem::path& root, HostCalls& calls, const std::string& line) {
  testing::RecordingPrinterEcho echo;
  InProcessLoader loader(calls);
  return loader.loadAndExecute("C:\\COMMAND.COM", "/C " + line, machineSetting(root), echo).exitCode;
}

struct Scenario {
  const char* name;
  // Makes the machine as the recorded part finds it.
  std::function<void(SampleMachine&)> arrange;
  // What is recorded: a whole run, or one command.
  std::function<int(const std::filesystem::path&, HostCalls&)> act;
  std::vector<std::string> watched{listFile, stateFile, pictureFile};
};

// A run before the recorded one. A single pass leaves the sample list as
// it is, so the recorded run, of a few passes, changes it.
void runBefore(SampleMachine& machine) { ASSERT_EQ(runInProcess(machine.root(), HostCalls::real()), 0); }

int wholeRun(const std::filesystem::path& root, HostCalls& calls) {
  return runInProcess(root, calls, Shuffle::SomePasses);
}

std::set<std::string> pathsIn(const std::filesystem::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.insert(entry.path().lexically_relative(root).string());
  }
  return paths;
}

std::string shown(const std::optional<std::string>& version) {
  if (!version) return "(not there)";
  return std::to_string(version->size()) + " bytes: " + version->substr(0, 60);
}

// The host a scenario is recorded on.
struct Host {
  testing::NewFiles newFiles;
  testing::FileSystem fileSystem;
};

std::string nameOfHost(const Host& host) {
  return testing::nameOfNewFiles(host.newFiles) + "On" + testing::nameOfFileSystem(host.fileSystem);
}

// Files of the user's named like those a writer makes, in every folder of
// the machine, by path under the root, with their contents.
std::map<std::string, std::string> plantLookAlikes(const std::filesystem::path& root) {
  std::vector<std::string> names(std::begin(testing::namesLikeLeftOvers), std::end(testing::namesLikeLeftOvers));
  // A first name, but of another folder's inode.
  names.emplace_back(firstNameFor(1, "Ab3dEf"));
  std::map<std::string, std::string> planted;
  for (const std::string folder : {"", "c", "c/windows"}) {
    for (const std::string& name : names) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      planted[path] = "the user's " + path;
      std::ofstream(root / path, std::ios::binary) << planted[path];
    }
  }
  return planted;
}

void expectLookAlikesKept(const std::map<std::string, std::string>& planted, const std::filesystem::path& root,
                          const char* when) {
  for (const auto& [path, contents] : planted) {
    EXPECT_EQ(testing::TemporaryMachine::readHostFile(root / path), contents) << path << " changed " << when;
  }
}

// What the built programs see of a crash state: all of it but the bytes
// of a writer's left-over files, which the next writer removes unread. Of
// states that differ in those bytes alone, the programs are run on one.
std::string whatProgramsSee(const DiskImage& state) {
  static const std::regex writersName(R"(\.kavelo-([0-9]+-[A-Za-z0-9]{6}\.new|new-[0-9]+-[A-Za-z0-9]{6}))");
  std::string seen;
  for (const auto& [path, item] : state) {
    seen += path;
    seen += '\0';
    seen += static_cast<char>('0' + static_cast<int>(item.type));
    const bool leftOver = std::regex_match(std::filesystem::path(path).filename().string(), writersName);
    if (item.bytes && !leftOver) seen += *item.bytes;
    seen += '\0';
  }
  return seen;
}

// Records the scenario and checks every state a crash could leave.
void exploreCrashes(const Scenario& scenario, const Host& host) {
  SCOPED_TRACE(scenario.name);
  SampleMachine machine;
  scenario.arrange(machine);
  if (::testing::Test::HasFatalFailure()) return;
  const std::map<std::string, std::string> lookAlikes = plantLookAlikes(machine.root());
  std::set<std::string> asTheyAre;
  for (const auto& entry : lookAlikes) asTheyAre.insert(entry.first);
  DiskImage before = testing::imageOf(machine.root());
  testing::RecordingHostCalls recording(machine.root(), host.newFiles, host.fileSystem);
  ASSERT_EQ(scenario.act(machine.root(), recording), 0);
  // The new files were made the way the host allows.
  const bool madeUnnamed = std::ranges::any_of(recording.operations(), [](const testing::FileOperation& operation) {
    return operation.kind == testing::FileOperation::Kind::MakeUnnamed;
  });
  ASSERT_EQ(madeUnnamed, host.newFiles == testing::NewFiles::Unnamed);
  CrashModel model(before, recording.operations(), host.fileSystem);
  ASSERT_GT(model.crashStates().size(), 1u);
  // The record is whole: replayed, it gives what the run left (but the
  // lock file, which is never written).
  std::map<std::string, std::string> runLeft;
  for (const auto& [path, item] : testing::imageOf(machine.root())) {
    if (item.type != testing::DiskItem::Type::Folder) runLeft[path] = *item.bytes;
  }
  std::map<std::string, std::string> replayed = model.lastFiles();
  replayed.erase("state.lock");
  runLeft.erase("state.lock");
  ASSERT_EQ(replayed, runLeft);
  // The crashes fall around what the scenario changes: for each watched
  // file it changed, some leave the old version and some the new.
  int changed = 0;
  for (const std::string& path : scenario.watched) {
    const std::optional<std::string> old = testing::fileIn(before, path);
    const std::optional<std::string> now = runLeft.contains(path) ? std::optional(runLeft.at(path)) : std::nullopt;
    if (old == now) continue;
    ++changed;
    bool oldLeft = false;
    bool newLeft = false;
    for (const DiskImage& state : model.crashStates()) {
      const std::optional<std::string> left = testing::fileIn(state, path);
      oldLeft = oldLeft || left == old;
      newLeft = newLeft || left == now;
    }
    ASSERT_TRUE(oldLeft && newLeft) << path << ": no crash falls before its change and after it";
  }
  ASSERT_GT(changed, 0) << "the scenario changes none of the files it watches";

  // What a normal run may leave besides the user's own files.
  std::set<std::string> allowed;
  for (const auto& entry : before) allowed.insert(entry.first);
  for (const std::string& path : scenario.watched) allowed.insert(path);
  allowed.insert("state.lock");
  allowed.insert("current-picture");  // the name of the picture the run copied, kept by kavelo after it

  auto after = [&](const std::string& path) -> std::optional<std::string> {
    auto found = runLeft.find(path);
    if (found == runLeft.end()) return std::nullopt;
    return found->second;
  };
  std::set<std::string> programsSaw;
  for (std::size_t number = 0; number < model.crashStates().size(); ++number) {
    SCOPED_TRACE("crash state " + std::to_string(number));
    const DiskImage& state = model.crashStates()[number];
    for (const std::string& path : scenario.watched) {
      std::optional<std::string> left = testing::fileIn(state, path);
      if (model.leftAtTheEnd(number)) {
        EXPECT_EQ(left, after(path)) << path << " after the run had ended is not its last version: " << shown(left);
      } else {
        EXPECT_TRUE(left == testing::fileIn(before, path) || left == after(path))
            << path << " is neither the version before the run nor the one after: " << shown(left);
      }
    }
    if (!programsSaw.insert(whatProgramsSee(state)).second) continue;
    testing::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "machine";
    testing::makeImage(state, root, asTheyAre);
    expectLookAlikesKept(lookAlikes, root, "by the recorded run");
    const std::vector<std::string> settings{"COMSPEC", "NO87", "KAVELO_MACHINE=" + root.string()};
    testing::ProcessResult command = testing::runProcess(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, settings, ""});
    EXPECT_EQ(command.exitStatus, 0) << command.output;
    testing::ProcessResult run = testing::runProcess(KAVELO_BINARY, {{}, settings, ""});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (const std::string& path : pathsIn(root)) EXPECT_TRUE(allowed.contains(path)) << path << " left behind";
    expectLookAlikesKept(lookAlikes, root, "by the next run");
    if (::testing::Test::HasFailure()) return;
  }
  ::testing::Test::RecordProperty("crash_states", static_cast<int>(model.crashStates().size()));
  ::testing::Test::RecordProperty("ways_considered", static_cast<int>(model.waysConsidered()));
}

void runBeforeFromTheRoot(SampleMachine& machine) {
  runBefore(machine);
  ASSERT_EQ(commandInProcess(machine.root(), HostCalls::real(), "cd \\"), 0);
}

// Every scenario on each host.
class CrashStates : public ::testing::TestWithParam<Host> {};

// A machine that has been run before and whose current directory is the
// root since, so that the list and the state change and temp.jpg is
// replaced.
TEST_P(CrashStates, NormalRunLeavesEveryFileOldOrNewAndAMachineThatWorks) {
  exploreCrashes({"a normal run", runBeforeFromTheRoot, wholeRun}, GetParam());
}

TEST_P(CrashStates, RunWithTheLargestListLeavesEveryFileOldOrNew) {
  exploreCrashes({"the list at 500 entries",
                  [](SampleMachine& machine) {
                    const std::vector<std::string> names = testing::numberedNames(500);
                    machine.setList(names);
                    testing::addPictures(machine, names);
                    runBefore(machine);
                  },
                  wholeRun},
                 GetParam());
}

TEST_P(CrashStates, FirstRunOfAMachineLeavesNoStateOrANewOne) {
  // The sample machine, as one made by hand, has neither a state nor temp.jpg.
  exploreCrashes({"the first run of a machine", [](SampleMachine&) {}, wholeRun}, GetParam());
}

int copyCommand(const std::filesystem::path& root, HostCalls& calls, const std::string& to) {
  return commandInProcess(root, calls, "copy c:\\windows\\molens.jpg c:\\windows\\" + to);
}

TEST_P(CrashStates, CopyToANewNameLeavesNoFileOrTheWholeCopy) {
  exploreCrashes({"a COPY to a new name", runBefore,
                  [](const std::filesystem::path& root, HostCalls& calls) { return copyCommand(root, calls, "nieuw.jpg"); },
                  {listFile, stateFile, pictureFile, copiedFile}},
                 GetParam());
}

TEST_P(CrashStates, CopyOverThePictureLeavesTheOldOrTheWholeCopy) {
  exploreCrashes({"a COPY over temp.jpg", runBefore,
                  [](const std::filesystem::path& root, HostCalls& calls) { return copyCommand(root, calls, "temp.jpg"); }},
                 GetParam());
}

TEST_P(CrashStates, CopyOntoAMissingPictureLeavesNoneOrTheWholeCopy) {
  exploreCrashes({"a COPY onto a missing temp.jpg",
                  [](SampleMachine& machine) {
                    runBefore(machine);
                    std::filesystem::remove(machine.root() / pictureFile);
                  },
                  [](const std::filesystem::path& root, HostCalls& calls) { return copyCommand(root, calls, "temp.jpg"); }},
                 GetParam());
}

TEST_P(CrashStates, ChangeOfDirectoryLeavesTheOldStateOrTheNew) {
  exploreCrashes({"cd alone", runBeforeFromTheRoot,
                  [](const std::filesystem::path& root, HostCalls& calls) {
                    return commandInProcess(root, calls, "cd c:\\windows");
                  }},
                 GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hosts, CrashStates,
                         ::testing::Values(Host{testing::NewFiles::Unnamed, testing::FileSystem::Kernel},
                                           Host{testing::NewFiles::Named, testing::FileSystem::Kernel},
                                           Host{testing::NewFiles::Named, testing::FileSystem::Fuse}),
                         [](const auto& p) { return nameOfHost(p.param); });

// The model itself, on records made by hand: what a crash may leave of one
// file "f" that held "old".
TEST(CrashStatesTest, ModelLosesWhatNoFsyncMadeLasting) {
  using Kind = testing::FileOperation::Kind;
  auto makeUnnamed = [] { return testing::FileOperation{Kind::MakeUnnamed, 2, {}, {}, 0, {}}; };
  auto write = [](off_t at, std::string bytes) { return testing::FileOperation{Kind::Write, 2, {}, {}, at, bytes}; };
  auto syncFile = [] { return testing::FileOperation{Kind::SyncFile, 2, {}, {}, 0, {}}; };
  auto link = [] { return testing::FileOperation{Kind::Link, 2, ".new", {}, 0, {}}; };
  auto rename = [] { return testing::FileOperation{Kind::Rename, 0, ".new", "f", 0, {}}; };
  auto syncFolder = [] { return testing::FileOperation{Kind::SyncFolder, 0, {}, {}, 0, {}}; };
  auto makeNamed = [] { return testing::FileOperation{Kind::MakeNamed, 2, "f", {}, 0, {}}; };
  using Left = std::set<std::optional<std::string>>;
  struct Case {
    const char* name;
    bool oldThere;
    std::vector<testing::FileOperation> record;
    Left left;
  };
  const std::vector<Case> cases = {
      {"synced, then renamed", true, {makeUnnamed(), write(0, "new"), syncFile(), link(), rename(), syncFolder()},
       {"old", "new"}},
      {"renamed, then synced", true, {makeUnnamed(), write(0, "new"), link(), rename(), syncFile(), syncFolder()},
       {"old", "new", "", std::string(3, '\0')}},
      {"made in place, never synced", false, {makeNamed(), write(0, "ab"), write(2, "cd")},
       {std::nullopt, "", "ab", "abcd", std::string(2, '\0'), std::string(4, '\0')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage before;
    if (c.oldThere) before["f"] = {testing::DiskItem::Type::File, std::make_shared<const std::string>("old"), 1};
    CrashModel model(before, c.record);
    Left left;
    for (const DiskImage& state : model.crashStates()) left.insert(testing::fileIn(state, "f"));
    EXPECT_EQ(left, c.left);
  }
}

// The first run of a brand-new machine folder makes the folder and drive
// C:, with no fsync, and stops: the list is missing. Then
// the user puts the sample pictures and list in C:, as the README says,
// and runs KAVELO. A crash while the folder was being made may have kept
// any of what was made: the built programs themselves must then still
// give a new background.
TEST(CrashStatesTest, FirstRunOfABrandNewMachineFolderLeavesOneThatWorks) {
  testing::TemporaryFolder first;
  std::filesystem::path root = first.path() / "machine";
  const std::vector<std::string> settings{"COMSPEC", "NO87", "KAVELO_MACHINE=" + root.string()};
  ASSERT_EQ(testing::runProcess(KAVELO_BINARY, {{}, settings, ""}).exitStatus, 53);
  std::vector<DiskImage> states = testing::statesOfUnsyncedMaking(testing::imageOf(first.path()));
  ASSERT_GT(states.size(), 1u);

  const std::filesystem::path sample = std::filesystem::path(KAVELO_SOURCE_DIR) / "demo" / "c";
  std::set<std::string> allowed{"machine/c/COMMAND.COM", "machine/c/windows/temp.jpg", "machine/state",
                                "machine/state.lock", "machine/current-picture", "machine", "machine/c"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sample)) {
    allowed.insert("machine/c/" + entry.path().lexically_relative(sample).string());
  }
  int number = 0;
  for (const DiskImage& state : states) {
    SCOPED_TRACE("crash state " + std::to_string(number++));
    testing::TemporaryFolder folder;
    testing::makeImage(state, folder.path());
    std::filesystem::path machine = folder.path() / "machine";
    std::filesystem::create_directories(machine / "c");
    std::filesystem::copy(sample, machine / "c",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> onThis{"COMSPEC", "NO87", "KAVELO_MACHINE=" + machine.string()};
    testing::ProcessResult run = testing::runProcess(KAVELO_BINARY, {{}, onThis, ""});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    testing::ProcessResult command = testing::runProcess(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, onThis, ""});
    EXPECT_EQ(command.exitStatus, 0) << command.output;
    for (const std::string& path : pathsIn(folder.path())) {
      EXPECT_TRUE(allowed.contains(path)) << path << " left behind";
    }
  }
}

}  // namespace
}  // namespace kavelo
