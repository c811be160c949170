// SPDX-License-Identifier: MIT
// A user's first hour, as the README leads it: a machine folder made by
// hand, a list made by kavelo --update-list, and what the first runs of a
// new machine tell the person at the terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// The list made as the README makes it.
ProcessResult updateList(const fs::path& root) {
  return runProcess(KAVELO_BINARY, {{"--update-list"}, {"KAVELO_MACHINE=" + root.string()}, "", ErrorStream::Captured});
}

ProcessResult runKaveloOn(const fs::path& root) {
  return runProcess(KAVELO_BINARY, {{}, {"COMSPEC", "NO87", "KAVELO_MACHINE=" + root.string()}, "",
                                    ErrorStream::Captured});
}

// Pictures whose contents are their names, so a copy tells which it was.
void putPictures(const fs::path& root, const std::vector<std::string>& names) {
  fs::create_directories(root / "c" / "windows");
  for (const std::string& name : names) std::ofstream(root / "c" / "windows" / name, std::ios::binary) << name;
}

// The name a list line stands for: without the quotes around it.
std::string unquoted(const std::string& entry) {
  if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') return entry.substr(1, entry.size() - 2);
  return entry;
}

// C:\COMMAND.COM need not be there, nor lead anywhere: the interpreter
// that came with kavelo carries out the commands.
TEST(FirstHourTest, MachineFolderMadeByHandGetsANewBackgroundOnItsFirstRun) {
  enum class CommandCom : std::uint8_t { None, LinkToNothing };
  struct Case {
    const char* name;
    std::vector<std::string> pictures;
    CommandCom commandCom;
  };
  const std::vector<Case> cases = {
      {"a name with a blank", {"met spatie.jpg"}, CommandCom::None},
      {"upper-case extensions", {"IMG_0001.JPG", "IMG_0002.JPEG"}, CommandCom::None},
      {"COMMAND.COM a link to an install that is gone", {"zee.jpg"}, CommandCom::LinkToNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    fs::path root = folder.path() / "machine";
    putPictures(root, c.pictures);
    fs::path gone = folder.path() / "old-prefix" / "bin" / "kavelo-command";
    if (c.commandCom == CommandCom::LinkToNothing) fs::create_symlink(gone, root / "c" / "COMMAND.COM");
    ASSERT_EQ(updateList(root).exitStatus, 0);

    ProcessResult run = runKaveloOn(root);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.errorOutput, "");
    const std::string choice = "Achtergrond wordt: ";
    std::size_t at = run.output.find(choice);
    ASSERT_NE(at, std::string::npos) << run.output;
    at += choice.size();
    std::string picked = unquoted(run.output.substr(at, run.output.find("\r\n", at) - at));
    EXPECT_NE(std::find(c.pictures.begin(), c.pictures.end(), picked), c.pictures.end()) << picked;
    EXPECT_EQ(TemporaryMachine::readHostFile(root / "c/windows/temp.jpg"), picked);
    // Nothing was put in C:'s root to find the interpreter, nor changed.
    std::vector<std::string> expected = {"backgrnd.lst", "windows"};
    if (c.commandCom == CommandCom::LinkToNothing) {
      expected.insert(expected.begin(), "COMMAND.COM");
      EXPECT_EQ(fs::read_symlink(root / "c" / "COMMAND.COM"), gone);
    }
    EXPECT_EQ(TemporaryMachine::namesIn(root / "c"), expected);
  }
}

TEST(FirstHourTest, RunsOfANewMachineSayOnStandardErrorWhereItIsAndWhatIsMissing) {
  TemporaryFolder folder;
  fs::path root = folder.path() / "machine";
  const std::string list = (root / "c" / "backgrnd.lst").string();
  const std::string lastLine = "kavelo: man kavelo tells how to put your pictures and their list there\n";
  struct Step {
    const char* name;
    bool listThere;
    int exitStatus;
    std::string errorOutput;
  };
  const std::vector<Step> steps = {
      {"the first run makes the machine", false, 53,
       "kavelo: made a new machine folder, " + root.string() + "; its list c/backgrnd.lst is missing\n" + lastLine},
      {"the list is still missing", false, 53, "kavelo: the list " + list + " is missing\n" + lastLine},
      {"the list is there", true, 0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.listThere) {
      putPictures(root, {"zee.jpg"});
      ASSERT_EQ(updateList(root).exitStatus, 0);
    }
    ProcessResult run = runKaveloOn(root);
    EXPECT_EQ(run.exitStatus, step.exitStatus) << run.output;
    EXPECT_EQ(run.errorOutput, step.errorOutput);
    // The run's own report stays as it was.
    EXPECT_EQ(run.output.find("kavelo:"), std::string::npos) << run.output;
    if (step.exitStatus == 53) {
      EXPECT_NE(run.output.find("\r\nFile not found in "), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace kavelo::testing
