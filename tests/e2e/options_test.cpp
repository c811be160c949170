// SPDX-License-Identifier: MIT
// The built programs' answers to their command line: the usage and the
// version without a run, and a refusal that touches nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/sample_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// Checks what kavelo and kavelo-command answer to their command line: the exit status, which
// stream gets the text and how that text begins. The table at the end feeds two parameterized
// tests, one on a sample machine whose contents must stay the same and one on a machine folder
// that must not come into being. Both start the program through the fixture's run and judge it
// with expectAnswer. Two tests outside the table cover an output that cannot be written and the
// width of the usage.
enum class Program : std::uint8_t { Kavelo, KaveloCommand };
enum class Stream : std::uint8_t { Output, Errors };

struct OptionCase {
  Program program;
  std::vector<std::string> arguments;
  int exitStatus;
  Stream stream;        // the one that gets the text; the other stays empty
  std::string opening;  // how that text begins
};

// GoogleTest prints a case with this when it fails. The brackets show where an argument begins and
// ends, as in kavelo [--update-list] [/home], and make an empty one visible.
std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
  out << (c.program == Program::Kavelo ? "kavelo" : "kavelo-command");
  for (const std::string& argument : c.arguments) out << " [" << argument << ']';
  return out;
}

// Every entry of the machine folder with what it holds (a link: where it
// points), to tell that nothing was written, made or removed.
std::map<std::string, std::string> contentsOf(const fs::path& root) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Names relative to the root keep the machine's own temporary path out of the keys.
    std::string name = fs::relative(entry.path(), root).string();
    // Links are asked for first, as is_regular_file follows them: a link to a file would otherwise
    // be recorded with its target's contents, and one swapped for a plain copy would go unnoticed.
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      contents[name] = TemporaryMachine::readHostFile(entry.path());
    } else {
      // The entry itself matters here: a new empty folder adds a key and so makes the maps differ.
      contents[name] = "folder";
    }
  }
  return contents;
}

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {
 protected:
  ProcessResult run(const std::string& machineSetting) const {
    const OptionCase& c = GetParam();
    std::string binary = c.program == Program::Kavelo ? KAVELO_BINARY : KAVELO_COMMAND_BINARY;
    // The error stream is captured apart from the output, as the cases tell which of the two gets
    // the text.
    return runProcess(binary, {c.arguments, {"COMSPEC", "NO87", machineSetting}, "", ErrorStream::Captured});
  }

  void expectAnswer(const ProcessResult& result) const {
    const OptionCase& c = GetParam();
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::string& text = c.stream == Stream::Output ? result.output : result.errorOutput;
    const std::string& other = c.stream == Stream::Output ? result.errorOutput : result.output;
    // Only the beginning is compared. An opening that ends in a line end fixes the whole first
    // line, while a shorter one, such as the refusal of "-H", leaves the rest of the line open.
    EXPECT_TRUE(text.starts_with(c.opening)) << text;
    EXPECT_EQ(other, "");
  }
};

TEST_P(ProgramOptions, AnswerWithoutTouchingTheMachine) {
  SampleMachine machine;
  // Taken after the sample machine is set up, so that its own files are in both maps.
  std::map<std::string, std::string> before = contentsOf(machine.root());
  expectAnswer(run(machine.setting()));
  EXPECT_EQ(contentsOf(machine.root()), before);
}

TEST_P(ProgramOptions, AnswerWithoutMakingAMachine) {
  TemporaryFolder folder;
  // The temporary folder exists but the machine folder in it does not, so its presence afterwards
  // can only come from the program.
  fs::path root = folder.path() / "machine";
  expectAnswer(run("KAVELO_MACHINE=" + root.string()));
  EXPECT_FALSE(fs::exists(root));
}

// The usage and the version on an output that refuses them end as a run
// whose report was lost, as GNU programs do.
TEST(ProgramAnswers, LostOnAFullOutputEndWith120) {
  const std::vector<std::vector<std::string>> calls = {
      {KAVELO_BINARY, "--help"},         {KAVELO_BINARY, "-h"},
      {KAVELO_BINARY, "/?"},             {KAVELO_BINARY, "--version"},
      {KAVELO_COMMAND_BINARY, "--help"}, {KAVELO_COMMAND_BINARY, "-h"}, {KAVELO_COMMAND_BINARY, "/?"},
      {KAVELO_COMMAND_BINARY, "--version"},
  };
  SampleMachine machine;
  for (const std::vector<std::string>& call : calls) {
    // The word sh after the script becomes $0, so that "$@" holds the binary and its option. exec
    // puts the program in the shell's place, which makes the status its own. Writes to /dev/full
    // fail as on a full disk.
    std::vector<std::string> arguments = {"-c", "exec \"$@\" > /dev/full", "sh"};
    arguments.insert(arguments.end(), call.begin(), call.end());
    ProcessResult run = runProcess("/bin/sh", {arguments, {"COMSPEC", "NO87", machine.setting()}, "", ErrorStream::Captured});
    EXPECT_EQ(run.exitStatus, 120) << call[0] << " " << call[1] << ": " << run.errorOutput;
  }
}

TEST(ProgramUsage, NoLineIsWiderThan79Columns) {
  for (const char* binary : {KAVELO_BINARY, KAVELO_COMMAND_BINARY}) {
    ProcessResult run = runProcess(binary, {{"--help"}, {}, ""});
    ASSERT_EQ(run.exitStatus, 0) << binary;
    std::size_t lines = 0;
    // Walks the text line by line. With "ab\ncd" the first line runs from 0 to 2, the next begins
    // at 3 and ends at the text's size, 5, and at then becomes 6, which ends the loop with two
    // lines counted.
    for (std::size_t at = 0; at < run.output.size(); ++lines) {
      std::size_t end = run.output.find('\n', at);
      // A last line without a line end is measured up to the end of the text.
      if (end == std::string::npos) end = run.output.size();
      EXPECT_LE(end - at, 79U) << binary << ": " << run.output.substr(at, end - at);
      at = end + 1;
    }
    // An empty or cut-off usage would pass the width check with little or nothing measured.
    EXPECT_GT(lines, 10U) << binary;
  }
}

const std::string kaveloRefusal = "kavelo: unknown argument ";

// The first argument decides: --help before --bogus shows the usage with status 0, the other order
// is refused with status 2. Case counts as well, as -h is known and -H is not. kavelo refuses on
// standard error, while kavelo-command answers an unknown switch on standard output, with status 1
// and a CR LF line end.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramOptions,
    ::testing::Values(
        OptionCase{Program::Kavelo, {"--help"}, 0, Stream::Output, "Usage: kavelo [--update-list | --current | --help | -h | /? | --version]\n"},
        OptionCase{Program::Kavelo, {"-h"}, 0, Stream::Output, "Usage: kavelo [--update-list | --current | --help | -h | /? | --version]\n"},
        OptionCase{Program::Kavelo, {"/?"}, 0, Stream::Output, "Usage: kavelo [--update-list | --current | --help | -h | /? | --version]\n"},
        OptionCase{Program::Kavelo, {"--help", "--bogus"}, 0, Stream::Output, "Usage: kavelo "},
        OptionCase{Program::Kavelo, {"--version"}, 0, Stream::Output, "kavelo " KAVELO_VERSION "\n"},
        OptionCase{Program::Kavelo, {"--hepl"}, 2, Stream::Errors,
                   kaveloRefusal + "\"--hepl\" (kavelo --help shows the usage)\n"},
        OptionCase{Program::Kavelo, {"-H"}, 2, Stream::Errors, kaveloRefusal + "\"-H\""},
        OptionCase{Program::Kavelo, {"/C", "dir"}, 2, Stream::Errors, kaveloRefusal + "\"/C\""},
        OptionCase{Program::Kavelo, {"backgrnd.lst"}, 2, Stream::Errors, kaveloRefusal + "\"backgrnd.lst\""},
        OptionCase{Program::Kavelo, {""}, 2, Stream::Errors, kaveloRefusal + "\"\""},
        OptionCase{Program::Kavelo, {"--bogus", "--help"}, 2, Stream::Errors, kaveloRefusal + "\"--bogus\""},
        // The list is made from c/windows only, never from a folder named.
        OptionCase{Program::Kavelo, {"--update-list", "/home"}, 2, Stream::Errors,
                   "kavelo: --update-list takes no further argument (it lists the pictures in c/windows"},
        OptionCase{Program::Kavelo, {"--current", "--help"}, 2, Stream::Errors,
                   "kavelo: --current takes no further argument\n"},
        OptionCase{Program::KaveloCommand, {"--help"}, 0, Stream::Output, "Usage: kavelo-command [/C command line]\n"},
        OptionCase{Program::KaveloCommand, {"-h"}, 0, Stream::Output, "Usage: kavelo-command [/C command line]\n"},
        OptionCase{Program::KaveloCommand, {"/?"}, 0, Stream::Output, "Usage: kavelo-command [/C command line]\n"},
        OptionCase{Program::KaveloCommand, {"--version"}, 0, Stream::Output, "kavelo-command " KAVELO_VERSION "\n"},
        // Anything else is still a DOS command line, with DOS's answers.
        OptionCase{Program::KaveloCommand, {"--hepl"}, 1, Stream::Output, "Parameter format not correct - --hepl\r\n"},
        OptionCase{Program::KaveloCommand, {"/X"}, 1, Stream::Output, "Invalid switch - /X\r\n"}));

}  // namespace
}  // namespace kavelo::testing
