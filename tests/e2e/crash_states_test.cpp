// SPDX-License-Identifier: MIT
// Every state a crash could leave of a machine folder, worked out from the
// record of a real run on a real folder (support/crash_states.h): in each,
// the list, the state and temp.jpg are each a version the run had, byte for
// byte; a new kavelo-command works on it; and a normal run of the built
// kavelo on it ends with status 0 and leaves nothing but the user's files,
// temp.jpg, the state and its lock.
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

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/recording_host_calls.h"
#include "support/sample_machine.h"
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

// Records the scenario and checks every state a crash could leave.
void exploreCrashes(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  SampleMachine machine;
  scenario.arrange(machine);
  if (::testing::Test::HasFatalFailure()) return;
  DiskImage before = testing::imageOf(machine.root());
  testing::RecordingHostCalls recording(machine.root());
  ASSERT_EQ(scenario.act(machine.root(), recording), 0);
  CrashModel model(before, recording.operations(), scenario.watched);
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

  int number = 0;
  for (const DiskImage& state : model.crashStates()) {
    SCOPED_TRACE("crash state " + std::to_string(number++));
    for (const std::string& path : scenario.watched) {
      std::optional<std::string> left = testing::fileIn(state, path);
      EXPECT_TRUE(model.versionsOf(path).contains(left)) << path << " is no version the run had: " << shown(left);
    }
    testing::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "machine";
    testing::makeImage(state, root);
    const std::vector<std::string> settings{"COMSPEC", "NO87", "KAVELO_MACHINE=" + root.string()};
    testing::ProcessResult command = testing::runProcess(KAVELO_COMMAND_BINARY, {{"/C cd c:\\windows"}, settings, ""});
    EXPECT_EQ(command.exitStatus, 0) << command.output;
    testing::ProcessResult run = testing::runProcess(KAVELO_BINARY, {{}, settings, ""});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (const std::string& path : pathsIn(root)) EXPECT_TRUE(allowed.contains(path)) << path << " left behind";
    if (::testing::Test::HasFailure()) return;
  }
  ::testing::Test::RecordProperty("crash_states", static_cast<int>(model.crashStates().size()));
  ::testing::Test::RecordProperty("ways_considered", static_cast<int>(model.waysConsidered()));
}

void runBeforeFromTheRoot(SampleMachine& machine) {
  runBefore(machine);
  ASSERT_EQ(commandInProcess(machine.root(), HostCalls::real(), "cd \\"), 0);
}

// A machine that has been run before and whose current directory is the
// root since, so that the list and the state change and temp.jpg is
// replaced.
TEST(CrashStatesTest, NormalRunLeavesEveryFileOldOrNewAndAMachineThatWorks) {
  exploreCrashes({"a normal run", runBeforeFromTheRoot, wholeRun});
}

TEST(CrashStatesTest, RunWithTheLargestListLeavesEveryFileOldOrNew) {
  exploreCrashes({"the list at 500 entries",
                  [](SampleMachine& machine) {
                    const std::vector<std::string> names = testing::numberedNames(500);
                    machine.setList(names);
                    testing::addPictures(machine, names);
                    runBefore(machine);
                  },
                  wholeRun});
}

TEST(CrashStatesTest, FirstRunOfAMachineLeavesNoStateOrANewOne) {
  // The sample machine has neither a state nor temp.jpg.
  exploreCrashes({"the first run of a machine", [](SampleMachine&) {}, wholeRun});
}

TEST(CrashStatesTest, CopyToANewNameLeavesNoFileOrTheWholeCopy) {
  exploreCrashes({"a COPY to a new name", runBefore,
                  [](const std::filesystem::path& root, HostCalls& calls) {
                    return commandInProcess(root, calls, "copy c:\\windows\\molens.jpg c:\\windows\\nieuw.jpg");
                  },
                  {listFile, stateFile, pictureFile, copiedFile}});
}

TEST(CrashStatesTest, ChangeOfDirectoryLeavesTheOldStateOrTheNew) {
  exploreCrashes({"cd alone", runBeforeFromTheRoot,
                  [](const std::filesystem::path& root, HostCalls& calls) {
                    return commandInProcess(root, calls, "cd c:\\windows");
                  }});
}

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
    CrashModel model(before, c.record, {"f"});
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
                                "machine/state.lock", "machine", "machine/c"};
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
