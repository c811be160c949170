// SPDX-License-Identifier: MIT
// A user's first hour, as the README leads it: a machine folder made by
// hand, a list made with the README's own recipe, and what the first runs
// of a new machine tell the person at the terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

std::string sourceFile(const std::string& relative) {
  return TemporaryMachine::readHostFile(fs::path(KAVELO_SOURCE_DIR) / relative);
}

// The recipe as the README gives it: its one line that makes the list.
std::string readmeRecipe() {
  std::istringstream lines(sourceFile("README.md"));
  for (std::string line; std::getline(lines, line);) {
    std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, 16, "(cd c/windows &&") == 0) return line.substr(start);
  }
  return {};
}

// The manual's text as it reads once rendered: roff's escaped backslash
// and minus as the characters.
std::string renderedManual() {
  std::string text = sourceFile("man/kavelo.1");
  std::string rendered;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == 'e' || text[at + 1] == '-')) {
      rendered += text[at + 1] == 'e' ? '\\' : '-';
      ++at;
    } else {
      rendered += text[at];
    }
  }
  return rendered;
}

// The recipe run by /bin/sh in the machine folder, as the user runs it.
ProcessResult runRecipe(const fs::path& root) {
  return runProcess("/bin/sh", {{"-c", "cd \"$1\" && " + readmeRecipe(), "sh", root.string()}, {}, "",
                                ErrorStream::Captured});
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

TEST(FirstHourTest, ManualGivesTheReadmesRecipe) {
  std::string recipe = readmeRecipe();
  ASSERT_FALSE(recipe.empty());
  EXPECT_NE(renderedManual().find(recipe), std::string::npos) << recipe;
}

TEST(FirstHourTest, RecipeListsEveryPictureWhateverItsCaseQuotesBlanksAndKeepsAtMost500) {
  const std::vector<std::string> named = {"IMG_0001.JPG", "met spatie.jpg", "zee.jpeg", "Strand.PNG", "klein.Jpg"};
  struct Case {
    const char* name;
    int numbered;      // further pictures beside the named ones
    std::size_t lines;  // how many the list gets
  };
  const std::vector<Case> cases = {
      {"a few", 0, named.size()},
      {"501 pictures", 501 - static_cast<int>(named.size()), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    fs::path root = folder.path() / "machine";
    std::vector<std::string> pictures = named;
    for (const std::string& name : numberedNames(c.numbered)) pictures.push_back(name);
    putPictures(root, pictures);
    putPictures(root, {"temp.jpg", "notes.txt", "foto.jpg.bak"});

    ProcessResult made = runRecipe(root);
    ASSERT_EQ(made.exitStatus, 0) << made.errorOutput;
    std::optional<std::vector<std::string>> lines = wholeLines(TemporaryMachine::readHostFile(root / "c/backgrnd.lst"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->size(), c.lines);
    std::set<std::string> listed;
    for (const std::string& line : *lines) {
      EXPECT_EQ(line.find(' ') == std::string::npos, line == unquoted(line)) << line;
      listed.insert(unquoted(line));
    }
    EXPECT_EQ(listed.size(), lines->size());
    for (const std::string& name : listed) {
      EXPECT_NE(std::find(pictures.begin(), pictures.end(), name), pictures.end()) << name;
    }
    if (c.numbered == 0) {
      EXPECT_EQ(listed, std::set<std::string>(named.begin(), named.end()));
    }
  }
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
    ASSERT_EQ(runRecipe(root).exitStatus, 0);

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
      ASSERT_EQ(runRecipe(root).exitStatus, 0);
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
