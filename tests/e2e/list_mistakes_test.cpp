// SPDX-License-Identifier: MIT
// What the person at the terminal is told after a run that a mistake in
// its list stopped or made fail, and kavelo --current: the run's own
// report and status stay as they are, the word comes on standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/numbered_pictures.h"
#include "support/picture_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// A machine with its folder of pictures.
struct Machine : PictureMachine {
  Machine() { std::filesystem::create_directories(windows()); }
};

std::string lines(int count, const std::string& lineEnd) {
  std::string bytes;
  for (const std::string& name : numberedNames(count)) bytes += name + lineEnd;
  return bytes;
}

TEST(ListMistakesTest, EachMistakeGetsAHintThatNamesTheMend) {
  struct Case {
    const char* name;
    std::string list;
    int status;
    std::string report;  // what the run's own report holds, as before
    std::string hint;    // LIST and FOLDER for the paths
  };
  const std::string mend = "kavelo --update-list";
  const std::vector<Case> cases = {
      {"600 lines", lines(600, "\r\n"), 9, "Subscript out of range",
       "kavelo: the list LIST has 600 lines, and a run takes at most 500; " + mend + " makes it again, keeping 500\n"},
      {"an empty 501st line", lines(500, "\r\n") + "\r\n", 9, "Subscript out of range",
       "kavelo: the list LIST has 501 lines, and a run takes at most 500; " + mend + " makes it again, keeping 500\n"},
      {"an empty list", "", 62, "Input past end of file",
       "kavelo: the list LIST is empty; " + mend + " fills it from the pictures in c/windows\n"},
      {"nothing before the end marker", "\x1A" "zee.jpg\r\n", 62, "Input past end of file",
       "kavelo: the list LIST is empty; " + mend + " fills it from the pictures in c/windows\n"},
      {"LF line ends", "zee.jpg\nstrand.jpg\n", 1, "0 file(s) copied",
       "kavelo: the list LIST has LF line ends, which a run reads as one long name; " + mend +
           " (or unix2dos) ends its lines with CR LF\n"},
      {"a picture that is gone", "weg.jpg\r\n", 1, "File not found - weg.jpg",
       "kavelo: the list names weg.jpg, which is not in FOLDER; " + mend + " drops the pictures that are gone\n"},
      {"a blank without quotes", "met spatie.jpg\r\n", 1, "Too many parameters",
       "kavelo: the list names met spatie.jpg without the double quotes that COPY needs around a name with a blank; " +
           mend + " puts them there\n"},
      {"a list without mistakes", "zee.jpg\r\n\"met spatie.jpg\"\r\n", 0, "Achtergrond wordt: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.put({"zee.jpg", "strand.jpg", "met spatie.jpg"});
    machine.setList(c.list);
    ProcessResult run = machine.kavelo();
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("kavelo"), std::string::npos) << run.output;
    std::string hint = c.hint;
    if (std::size_t at = hint.find("LIST"); at != std::string::npos) hint.replace(at, 4, machine.list().string());
    if (std::size_t at = hint.find("FOLDER"); at != std::string::npos) hint.replace(at, 6, machine.windows().string());
    EXPECT_EQ(run.errorOutput, hint);
  }
}

// Every file of the machine with its contents, to tell that nothing changed.
std::map<std::string, std::string> contentsOf(const fs::path& root) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    contents[entry.path().string()] = entry.is_regular_file() ? TemporaryMachine::readHostFile(entry.path()) : "";
  }
  return contents;
}

std::string picked(const std::string& output) {
  const std::string choice = "Achtergrond wordt: ";
  std::size_t at = output.find(choice);
  if (at == std::string::npos) return {};
  at += choice.size();
  return output.substr(at, output.find("\r\n", at) - at);
}

TEST(CurrentPictureTest, NamesThePictureTheLastRunCopiedAndChangesNothing) {
  Machine machine;
  machine.put({"met spatie.jpg"});
  const std::string none =
      "kavelo: no run has copied a picture on the machine " + machine.root.string() + " yet\n";
  const std::string temporary = (machine.windows() / "temp.jpg").string();

  // Before any run, and after a first run that copied nothing.
  ProcessResult before = machine.kavelo({"--current"});
  EXPECT_EQ(before.exitStatus, 1);
  EXPECT_EQ(before.output, "");
  EXPECT_EQ(before.errorOutput, none);
  machine.setList("weg.jpg\r\n");
  ASSERT_EQ(machine.kavelo().exitStatus, 1);
  EXPECT_EQ(machine.kavelo({"--current"}).errorOutput, none);

  // After a run that copied one: its name without the quotes of its line.
  machine.setList("\"met spatie.jpg\"\r\n");
  ProcessResult run = machine.kavelo();
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_EQ(picked(run.output), "\"met spatie.jpg\"");
  const std::map<std::string, std::string> files = contentsOf(machine.root);
  ProcessResult current = machine.kavelo({"--current"});
  EXPECT_EQ(current.exitStatus, 0) << current.errorOutput;
  EXPECT_EQ(current.output, "met spatie.jpg\n" + temporary + "\n");
  EXPECT_EQ(current.errorOutput, "");
  EXPECT_EQ(contentsOf(machine.root), files);

  // A run that failed leaves temp.jpg as it was, and the name with it.
  machine.setList("weg.jpg\r\n");
  ASSERT_EQ(machine.kavelo().exitStatus, 1);
  EXPECT_EQ(machine.kavelo({"--current"}).output, "met spatie.jpg\n" + temporary + "\n");

  // A record that is no record counts as none.
  std::ofstream(machine.root / "current-picture", std::ios::binary) << "zee.jpg\n";
  EXPECT_EQ(machine.kavelo({"--current"}).errorOutput, none);
}

}  // namespace
}  // namespace kavelo::testing
