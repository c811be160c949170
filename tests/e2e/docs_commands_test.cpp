// SPDX-License-Identifier: MIT
// Every command the README and the man pages quote, run as a user would
// run it, and the usages and the manuals telling the same things.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

std::string sourceFile(const std::string& relative) {
  return TemporaryMachine::readHostFile(fs::path(KAVELO_SOURCE_DIR) / relative);
}

// A manual's text as it reads once rendered: roff's escaped backslash and
// minus as the characters, the font changes gone.
std::string rendered(const std::string& roff) {
  std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == 'e' || text[at + 1] == '-')) {
      out += text[at + 1] == 'e' ? '\\' : '-';
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

struct Block {
  std::string source;  // where it is quoted
  std::vector<std::string> lines;
};

// The README's code: its fenced blocks and the blocks indented by four
// blanks after a blank line.
std::vector<Block> readmeBlocks() {
  std::vector<Block> blocks;
  std::istringstream text(sourceFile("README.md"));
  std::string line;
  std::string previous = "";
  bool fenced = false;
  bool indented = false;
  while (std::getline(text, line)) {
    if (line.starts_with("```")) {
      fenced = !fenced;
      if (fenced) blocks.push_back({"README.md", {}});
    } else if (fenced) {
      blocks.back().lines.push_back(line);
    } else if (line.starts_with("    ") && (indented || previous.empty())) {
      if (!indented) blocks.push_back({"README.md", {}});
      indented = true;
      blocks.back().lines.push_back(line.substr(line.find_first_not_of(' ')));
    } else {
      indented = false;
    }
    previous = line;
  }
  return blocks;
}

// A manual's blocks without filling (.nf to .fi), rendered.
std::vector<Block> manualBlocks(const std::string& page) {
  std::vector<Block> blocks;
  std::istringstream text(rendered(sourceFile(page)));
  std::string line;
  bool inBlock = false;
  while (std::getline(text, line)) {
    if (line == ".nf") {
      inBlock = true;
      blocks.push_back({page, {}});
    } else if (line == ".fi") {
      inBlock = false;
    } else if (inBlock && !line.starts_with(".")) {
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

// Commands that are not run here: they change the system or the person's
// own session (their systemd user manager, their groups), or they are the
// build of this checkout itself. Their text must still be sound shell.
bool changesTheSystemOrIsTheBuild(const std::string& line) {
  static const std::vector<std::string> programs = {"sudo", "systemctl", "journalctl", "make",
                                                    "cmake", "ctest", "build/"};
  return std::any_of(programs.begin(), programs.end(), [&](const std::string& program) {
    return line.starts_with(program + (program.ends_with('/') ? "" : " "));
  });
}

// A block that is a file's text (a systemd drop-in), not commands.
bool isFileText(const Block& block) { return !block.lines.empty() && block.lines.front().starts_with("["); }

// A user's home with pictures, and the data folder the machine goes in.
struct Sandbox {
  TemporaryFolder folder;
  fs::path home = folder.path() / "home";
  fs::path data = folder.path() / "data dir";
  fs::path machine = data / "kavelo" / "machine";

  // What the package puts in /usr/share/kavelo: the sample machine and the
  // autostart entry, from the source tree.
  fs::path shared = folder.path() / "share" / "kavelo";

  Sandbox() {
    fs::create_directories(home / "Pictures");
    for (const char* name : {"zee.jpg", "met spatie.jpg"}) std::ofstream(home / "Pictures" / name) << name;
    fs::create_directories(shared);
    fs::create_directory_symlink(fs::path(KAVELO_SOURCE_DIR) / "demo", shared / "sample-machine");
    fs::copy_file(fs::path(KAVELO_SOURCE_DIR) / "autostart" / "kavelo.desktop.in", shared / "kavelo.desktop");
  }
  // kavelo and kavelo-command are the built ones, found by PATH.
  ProcessResult run(const std::string& commands, const fs::path& in) const {
    std::string script = std::regex_replace(commands, std::regex("/usr/share/kavelo"), shared.string());
    const std::string path = fs::path(KAVELO_BINARY).parent_path().string() + ":/usr/bin:/bin";
    return runProcess("/bin/sh", {{"-ec", "cd \"$1\" && " + script, "sh", in.string()},
                                  {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(), "KAVELO_MACHINE",
                                   "KAVELO_DESKTOP=none", "COMSPEC", "NO87", "PATH=" + path},
                                  "",
                                  ErrorStream::Captured});
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DocsCommandsTest, EveryQuotedCommandRuns) {
  std::vector<Block> blocks = readmeBlocks();
  for (const char* page : {"man/kavelo.1", "man/kavelo-command.1"}) {
    std::vector<Block> more = manualBlocks(page);
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  ASSERT_GT(blocks.size(), 5U);
  Sandbox sandbox;
  // The first run of the installed kavelo makes the machine folder, as the
  // README has it before its first commands.
  ProcessResult first = sandbox.run("kavelo", sandbox.home);
  ASSERT_EQ(first.exitStatus, 53) << first.errorOutput;
  ASSERT_TRUE(fs::is_directory(sandbox.machine / "c"));
  int ran = 0;
  int updates = 0;
  for (const Block& block : blocks) {
    if (isFileText(block)) continue;
    std::vector<std::string> here;
    for (const std::string& line : block.lines) {
      if (!changesTheSystemOrIsTheBuild(line)) {
        here.push_back(line);
        continue;
      }
      ProcessResult parsed = runProcess("/bin/sh", {{"-nc", line}, {}, "", ErrorStream::Captured});
      EXPECT_EQ(parsed.exitStatus, 0) << block.source << ": " << line << "\n" << parsed.errorOutput;
    }
    if (here.empty()) continue;
    SCOPED_TRACE(block.source + ":\n" + joined(here));
    // The manuals' commands are given in the machine folder.
    ProcessResult result = sandbox.run(joined(here), block.source == "README.md" ? sandbox.home : sandbox.machine);
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errorOutput;
    ++ran;
    if (joined(here).find("kavelo --update-list") == std::string::npos) continue;
    // The pictures copied from ~/Pictures made it into the list.
    const std::string list = TemporaryMachine::readHostFile(sandbox.machine / "c" / "backgrnd.lst");
    EXPECT_NE(list.find("\"met spatie.jpg\"\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("zee.jpg\r\n"), std::string::npos) << list;
    ++updates;
  }
  EXPECT_GE(ran, 3);
  EXPECT_GE(updates, 2);
}

std::string usageOf(const std::string& binary) {
  ProcessResult run = runProcess(binary, {{"--help"}, {}, ""});
  EXPECT_EQ(run.exitStatus, 0);
  return run.output;
}

std::string withoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The text from a heading (a line that starts with it) to the next one.
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  std::size_t start = text.find(heading);
  if (start == std::string::npos) return {};
  return text.substr(start, text.find(next, start + heading.size()) - start);
}

TEST(DocsCommandsTest, UsageNamesEveryDesktopAndEveryKindOfStatusTheManualDoes) {
  const std::string usage = usageOf(KAVELO_BINARY);
  const std::string manual = rendered(sourceFile("man/kavelo.1"));
  // The desktops: the names the manual gives KAVELO_DESKTOP.
  const std::string desktops = section(manual, ".TP\n.B KAVELO_DESKTOP\n", ".SH");
  std::regex named(R"(^\.BR? ([a-z0-9]+))");
  std::set<std::string> names;
  std::istringstream lines(desktops);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, named)) names.insert(found[1]);
  }
  EXPECT_GE(names.size(), 14U);
  for (const std::string& name : names) EXPECT_NE(usage.find(name), std::string::npos) << name;
  // The statuses: each tag of the manual's list.
  const std::string statuses = section(manual, ".SH EXIT STATUS", ".SH");
  std::istringstream tags(statuses);
  int count = 0;
  for (std::string line; std::getline(tags, line);) {
    if (line != ".TP" || !std::getline(tags, line)) continue;
    std::string tag = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ |")"), "");
    tag = withoutBlanks(tag);
    EXPECT_NE(withoutBlanks(usage).find(tag), std::string::npos) << line;
    ++count;
  }
  EXPECT_GE(count, 9);
}

TEST(DocsCommandsTest, InterpretersManualHasEveryCommandOfItsUsage) {
  const std::string commands = section(usageOf(KAVELO_COMMAND_BINARY), "Commands:", "\n\n");
  const std::string manual = section(rendered(sourceFile("man/kavelo-command.1")), ".SH COMMANDS", ".SH ENVIRONMENT");
  std::istringstream lines(commands);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // The command words of a line: the upper-case words and the drive.
    std::regex word(R"(\b([A-Z]{2,}|X:))");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
      EXPECT_NE(manual.find((*it)[1].str()), std::string::npos) << (*it)[1].str();
      ++count;
    }
  }
  EXPECT_GE(count, 10);
}

}  // namespace
}  // namespace kavelo::testing
