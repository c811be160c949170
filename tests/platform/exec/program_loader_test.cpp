// SPDX-License-Identifier: MIT
// Load and Execute Program on the host: which executable a DOS path or a
// host path names, what the started program receives, what it gives back,
// and the DOS error for each way a start fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exec/host_program_loader.h"
#include "platform/machine/machine_state.h"
#include "support/fakes.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

// Runs small shell scripts through HostProgramLoader and judges them by what they leave behind:
// files beside the script, the exit code, or the bytes handed to the loader's callback.
// writeScript makes such a program and reported() reads back a file it wrote on C:. Tests where
// the kind of console should make no difference repeat each case with an inherited console and a
// pseudo-terminal. Cases of one test share one machine, so markers and links of an earlier case
// are removed wherever they could pass for those of the next.
class ProgramLoaderTest : public ::testing::Test {
 protected:
  // A shell script as the program; it reports into files of its own folder,
  // which it knows as `here` (started from its descriptor, a script's $0 is
  // /dev/fd/N).
  std::filesystem::path writeScript(const std::string& relative, const std::string& body) const {
    std::filesystem::path path = machine.onC(relative);
    // The script may run from another working directory, so it gets its folder as a resolved path.
    // weakly_canonical also accepts a folder that is not there yet, and takes the .. out of names
    // such as ../d/command.com, which lead beside C:.
    const std::string folder = std::filesystem::weakly_canonical(path.parent_path()).string();
    machine.writeHostFile(path, "#!/bin/sh\nhere='" + folder + "'\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string reported(const std::string& relative) const { return TemporaryMachine::readHostFile(machine.onC(relative)); }

  // No callback is given here, so tests using this loader learn what the program did from the
  // files it writes.
  HostProgramLoader inherited() const { return HostProgramLoader(machine.machine(), ChildConsole::Inherited); }

  TemporaryMachine machine;
  // For tests that do not look at printing; the printer test makes a fresh one for each case.
  RecordingPrinterEcho echo;
};

TEST_F(ProgramLoaderTest, TailArrivesAsOneArgumentUntouchedByAnyShell) {
  // The script reports the number of its arguments and then the first: a tail split at blanks
  // would give 3 for the copy line, and its double and trailing blanks would be lost.
  std::filesystem::path probe = writeScript("probe.sh", "printf '%s|%s' \"$#\" \"$1\" > \"$here/args\"\n");
  struct Case {
    std::string tail;
    std::string received;
  };
  // The third tail would run touch if a shell read it. An empty tail must give no argument at all,
  // 0, rather than one empty argument.
  const std::vector<Case> cases = {
      {"/C cd c:\\windows", "1|/C cd c:\\windows"},
      {"/C copy  temp.jpg ", "1|/C copy  temp.jpg "},
      {"/C echo $(touch made) `touch made`; touch made | x > made", "1|/C echo $(touch made) `touch made`; touch made | x > made"},
      {"", "0|"},
  };
  for (const Case& c : cases) {
    // PATH is passed so that touch could be found if the tail did reach a shell; without it the
    // check for the file made would prove less.
    ExecResult result = inherited().loadAndExecute(probe.string(), c.tail, {"PATH=/usr/bin:/bin"}, echo);
    EXPECT_EQ(result.error, DosError::None) << c.tail;
    EXPECT_EQ(reported("args"), c.received) << c.tail;
  }
  EXPECT_FALSE(std::filesystem::exists(machine.onC("made")));
}

TEST_F(ProgramLoaderTest, ProgramGetsACopyOfTheEnvironmentGivenAndNothingElse) {
  std::filesystem::path probe =
      writeScript("probe.sh", "printf '%s|%s' \"${COMSPEC-unset}\" \"${HOME-unset}\" > \"$here/env\"\n");
  ExecResult result = inherited().loadAndExecute(probe.string(), "/C ver", {"COMSPEC=C:\\COMMAND.COM  ", "PATH=/bin"}, echo);
  EXPECT_EQ(result.error, DosError::None);
  // The two blanks at the end of COMSPEC must survive, and HOME, not in the list given, must be
  // absent even if the test itself runs with one.
  EXPECT_EQ(reported("env"), "C:\\COMMAND.COM  |unset");
}

TEST_F(ProgramLoaderTest, DosPathIsResolvedOnTheMachineWithoutRegardToCase) {
  writeScript("bin/probe.sh", "printf ran > \"$here/ran\"\n");
  machine.makeFolder(machine.root() / "d");
  writeScript("../d/command.com", "printf d > \"$here/ran\"\n");
  struct Case {
    std::string program;
    char currentDrive;
    std::filesystem::path marker;
  };
  // A path without a drive letter starts at the root of the current drive, so \COMMAND.COM with D
  // current runs the script on D:. With a letter, the current drive plays no part: the second row
  // runs from C: while D is current.
  const std::vector<Case> cases = {
      {"C:\\BIN\\PROBE.SH", 'C', machine.onC("bin/ran")},
      {"c:/bin/Probe.sh", 'D', machine.onC("bin/ran")},
      {"\\COMMAND.COM", 'D', machine.root() / "d/ran"},
      {"\\BIN\\PROBE.SH", 'C', machine.onC("bin/ran")},
  };
  for (const Case& c : cases) {
    MachineState::setCurrentDrive(machine.machine(), c.currentDrive);
    // Three rows share bin/ran; a marker left by an earlier row would hide a program that did not
    // start.
    std::filesystem::remove(c.marker);
    ExecResult result = inherited().loadAndExecute(c.program, "/C ver", {}, echo);
    EXPECT_EQ(result.error, DosError::None) << c.program;
    EXPECT_TRUE(std::filesystem::exists(c.marker)) << c.program;
  }
}

TEST_F(ProgramLoaderTest, StartFailuresGiveTheDosErrorOfTheCause) {
  machine.makeFolder(machine.onC("bin"));
  // A proper script that lacks only the right to execute. With no execute bit set for anyone, even
  // root may not run it.
  machine.writeHostFile(machine.onC("bin/plain.com"), "#!/bin/sh\nexit 0\n");
  ::chmod(machine.onC("bin/plain.com").c_str(), 0644);
  // This one may be executed, but it has neither a #! line nor a binary format the kernel knows,
  // so the start fails at the last step.
  machine.writeHostFile(machine.onC("bin/garbage.com"), std::string("\x01\x02\x03 not a program\n"));
  ::chmod(machine.onC("bin/garbage.com").c_str(), 0755);
  std::filesystem::create_symlink(machine.root() / "gone" / "kavelo-command", machine.onC("COMMAND.COM"));
  struct Case {
    std::string program;
    DosError error;
  };
  // A missing folder is PathNotFound in a DOS path but FileNotFound in a host path. A host path
  // gives PathNotFound when something on the way is not a folder, as /etc/passwd is a file. C:\BIN
  // exists but is a folder, hence AccessDenied.
  const std::vector<Case> cases = {
      {"C:\\NOPE.COM", DosError::FileNotFound},
      {"\\COMMAND.COM", DosError::FileNotFound},  // a link to nothing
      {"C:\\NOWHERE\\X.COM", DosError::PathNotFound},
      {"Q:\\X.COM", DosError::InvalidDrive},
      {"C:\\BIN", DosError::AccessDenied},
      {"C:\\BIN\\PLAIN.COM", DosError::AccessDenied},
      {"C:\\BIN\\GARBAGE.COM", DosError::BadFormat},
      {"C:\\COMMAND.COM  ", DosError::FileNotFound},
      {"/nonexistent/kavelo-command", DosError::FileNotFound},
      {"/etc/passwd/kavelo-command", DosError::PathNotFound},
  };
  for (const Case& c : cases) {
    for (ChildConsole console : {ChildConsole::Inherited, ChildConsole::PseudoTerminal}) {
      std::string shown;
      HostProgramLoader loader(machine.machine(), console, [&shown](std::string_view bytes) { shown += bytes; });
      ExecResult result = loader.loadAndExecute(c.program, "/C ver", {}, echo);
      EXPECT_EQ(result.error, c.error) << c.program << " " << static_cast<int>(console);
      // A failed start is told through the error alone; nothing the child side might say about it
      // may reach the screen.
      EXPECT_EQ(shown, "") << c.program;
    }
  }
}

// The host's calls, with a hook at the look at the opened program: the
// moment between the check of a program and its start.
class SwapAtTheLook : public HostCalls {
 public:
  explicit SwapAtTheLook(std::function<void()> swap) : swap_(std::move(swap)) {}
  int fstat(int fd, struct stat* info) override {
    // swap_ is emptied before the function runs, so the swap happens at the first look only, and
    // an fstat made during the swap would not start it again.
    if (swap_) std::exchange(swap_, nullptr)();
    // The real call comes after the swap and still describes the file behind the descriptor,
    // whatever now stands at its path.
    return HostCalls::fstat(fd, info);
  }
  // Also true for an object made with an empty function, so the test has to pass a real one.
  bool swapped() const { return !swap_; }

 private:
  std::function<void()> swap_;
};

// What was checked is what starts: another program put at C:\COMMAND.COM
// after the walk opened the checked one is not the one that runs.
TEST_F(ProgramLoaderTest, ProgramPutInPlaceAfterTheCheckIsNotTheOneStarted) {
  writeScript("COMMAND.COM", "printf checked > \"$here/ran\"\n");
  const std::filesystem::path other = writeScript("other.com", "printf other > \"$here/ran\"\n");
  // rename puts the other script at the checked name in one step. A loader that opened the path
  // again to start it would run that one, while the descriptor already open still leads to the
  // first.
  SwapAtTheLook calls([&] { std::filesystem::rename(other, machine.onC("COMMAND.COM")); });
  HostProgramLoader loader(machine.machine(), ChildConsole::Inherited, {}, {}, {}, {}, calls);
  ExecResult result = loader.loadAndExecute("C:\\COMMAND.COM", "/C ver", {"PATH=/usr/bin:/bin"}, echo);
  // Without this the test would also pass if the loader never called fstat and no swap took place.
  ASSERT_TRUE(calls.swapped());
  EXPECT_EQ(result.error, DosError::None);
  EXPECT_EQ(reported("ran"), "checked");
}

// The interpreter that came with the run stands in for a C:\COMMAND.COM
// that is not there; whatever else is named, or is there, runs as it is.
TEST_F(ProgramLoaderTest, MissingMachineInterpreterIsTheStandInAndNothingElseIs) {
  std::filesystem::path standIn = writeScript("../standin/kavelo-command", "printf standin > \"$here/ran\"\n");
  std::filesystem::path standInRan = standIn.parent_path() / "ran";
  machine.makeFolder(machine.root() / "d");
  machine.makeFolder(machine.onC("bin"));
  enum class OnC : std::uint8_t { Nothing, DanglingLink, DanglingLowerCaseLink, OwnProgram, LinkToOwnProgram };
  struct Case {
    const char* name;
    OnC commandCom;
    std::string program;
    char currentDrive;
    DosError error;
    const char* ran;  // "standin", "own" or "" for nothing
  };
  const std::vector<Case> cases = {
      {"missing", OnC::Nothing, "C:\\COMMAND.COM", 'C', DosError::None, "standin"},
      {"missing, named in lower case", OnC::Nothing, "c:\\command.com", 'C', DosError::None, "standin"},
      {"missing, root of the current drive C:", OnC::Nothing, "\\COMMAND.COM", 'C', DosError::None, "standin"},
      {"link to nothing", OnC::DanglingLink, "C:\\COMMAND.COM", 'D', DosError::None, "standin"},
      {"lower-case link to nothing", OnC::DanglingLowerCaseLink, "C:\\COMMAND.COM", 'C', DosError::None, "standin"},
      {"the user's own", OnC::OwnProgram, "C:\\COMMAND.COM", 'C', DosError::None, "own"},
      {"a link to the user's own", OnC::LinkToOwnProgram, "C:\\COMMAND.COM", 'C', DosError::None, "own"},
      {"root of another drive", OnC::Nothing, "\\COMMAND.COM", 'D', DosError::FileNotFound, ""},
      {"another drive", OnC::Nothing, "D:\\COMMAND.COM", 'C', DosError::FileNotFound, ""},
      {"another folder", OnC::Nothing, "C:\\BIN\\COMMAND.COM", 'C', DosError::FileNotFound, ""},
      {"another name", OnC::Nothing, "C:\\OTHER.COM", 'C', DosError::FileNotFound, ""},
      {"trailing blanks", OnC::Nothing, "C:\\COMMAND.COM  ", 'C', DosError::FileNotFound, ""},
      {"host path", OnC::Nothing, (machine.onC("COMMAND.COM")).string(), 'C', DosError::FileNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both spellings go, since they are two files to the host. remove takes away a link and not
    // its target, and a name that is not there is no error.
    for (const char* name : {"COMMAND.COM", "command.com", "own.com", "ran"}) std::filesystem::remove(machine.onC(name));
    std::filesystem::remove(standInRan);
    // Nothing is created here, which is what makes the links to it lead nowhere.
    std::filesystem::path gone = machine.root() / "gone" / "kavelo-command";
    if (c.commandCom == OnC::DanglingLink) std::filesystem::create_symlink(gone, machine.onC("COMMAND.COM"));
    if (c.commandCom == OnC::DanglingLowerCaseLink) std::filesystem::create_symlink(gone, machine.onC("command.com"));
    if (c.commandCom == OnC::OwnProgram) writeScript("COMMAND.COM", "printf own > \"$here/ran\"\n");
    if (c.commandCom == OnC::LinkToOwnProgram) {
      // The target own.com also sits on C:, so a start through the link leaves its word in the
      // same ran file as a COMMAND.COM of the user's own.
      std::filesystem::create_symlink(writeScript("own.com", "printf own > \"$here/ran\"\n"), machine.onC("COMMAND.COM"));
    }
    MachineState::setCurrentDrive(machine.machine(), c.currentDrive);
    // Two starts for each row, and the scripts write with >, so ran holds one word however often
    // they ran. The error is checked for each start.
    for (ChildConsole console : {ChildConsole::Inherited, ChildConsole::PseudoTerminal}) {
      HostProgramLoader loader(machine.machine(), console, [](std::string_view) {}, {}, {}, standIn);
      EXPECT_EQ(loader.loadAndExecute(c.program, "/C ver", {}, echo).error, c.error);
    }
    std::string ran = std::filesystem::exists(standInRan) ? TemporaryMachine::readHostFile(standInRan)
                                                          : std::filesystem::exists(machine.onC("ran")) ? reported("ran")
                                                                                                        : "";
    EXPECT_EQ(ran, c.ran);
  }
}

TEST_F(ProgramLoaderTest, ExitCodeOfTheProgramComesBack) {
  struct Case {
    std::string body;
    int exitCode;
  };
  // A program ended by a signal gives 128 plus its number, so SIGTERM, 15, comes back as 143. In
  // the last row a loader that took the stop for the end would never see the 4.
  const std::vector<Case> cases = {
      {"exit 0\n", 0},
      {"exit 1\n", 1},
      {"exit 7\n", 7},
      {"kill -TERM $$\n", 128 + 15},
      {"kill -STOP $$\nexit 4\n", 4},  // a stopped program is let go on
  };
  for (const Case& c : cases) {
    std::filesystem::path probe = writeScript("probe.sh", c.body);
    for (ChildConsole console : {ChildConsole::Inherited, ChildConsole::PseudoTerminal}) {
      HostProgramLoader loader(machine.machine(), console, [](std::string_view) {});
      ExecResult result = loader.loadAndExecute(probe.string(), "/C ver", {}, echo);
      // The error speaks of the start alone: a program that fails or is killed afterwards was
      // still started.
      EXPECT_EQ(result.error, DosError::None) << c.body;
      EXPECT_EQ(result.exitCode, c.exitCode) << c.body << " " << static_cast<int>(console);
    }
  }
}

TEST_F(ProgramLoaderTest, TerminalIsHandedBackAroundAnInheritingProgram) {
  std::filesystem::path probe = writeScript("probe.sh", "exit 0\n");
  machine.writeHostFile(machine.onC("garbage.com"), "\x01\x02");
  ::chmod(machine.onC("garbage.com").c_str(), 0755);
  struct Case {
    std::string program;
    std::vector<std::string> steps;
  };
  // The garbage program is found and may be executed, so the terminal is already handed back when
  // its start fails, and must be taken back all the same. NOPE.COM fails while it is looked up,
  // before the terminal is touched.
  const std::vector<Case> cases = {
      {probe.string(), {"hand back", "take back"}},
      {machine.onC("garbage.com").string(), {"hand back", "take back"}},
      {"C:\\NOPE.COM", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps;
    HostProgramLoader loader(machine.machine(), ChildConsole::Inherited, {}, {},
                             TerminalHandover{[&steps] { steps.push_back("hand back"); },
                                              [&steps] { steps.push_back("take back"); }});
    loader.loadAndExecute(c.program, "/C ver", {}, echo);
    EXPECT_EQ(steps, c.steps) << c.program;
  }
}

TEST_F(ProgramLoaderTest, PseudoTerminalShowsTheOutputByteForByte) {
  std::filesystem::path probe = writeScript("probe.sh", "printf 'een\\r\\ntwee\\ndrie\\tvier\\010\\007'\n");
  std::string shown;
  HostProgramLoader loader(machine.machine(), ChildConsole::PseudoTerminal,
                           [&shown](std::string_view bytes) { shown += bytes; });
  ExecResult result = loader.loadAndExecute(probe.string(), "/C ver", {"PATH=/usr/bin:/bin"}, echo);
  EXPECT_EQ(result.error, DosError::None);
  // The line end after twee is the telling byte: a terminal with output processing on would send
  // CR LF for it.
  EXPECT_EQ(shown, "een\r\ntwee\ndrie\tvier\b\a");
}

TEST_F(ProgramLoaderTest, PseudoTerminalHasTheScreenSize) {
  std::filesystem::path probe =
      writeScript("probe.sh", "[ -t 0 ] && [ -t 1 ] && printf 'terminal '\nstty size\n");
  struct Case {
    ChildScreen screen;
    std::string shown;
  };
  // The screen is given as columns and then rows, while stty size prints rows first: {40, 25}
  // reads back as 25 40.
  const std::vector<Case> cases = {
      {{80, 25}, "terminal 25 80\n"},
      {{40, 25}, "terminal 25 40\n"},
      {{80, 50}, "terminal 50 80\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    HostProgramLoader loader(machine.machine(), ChildConsole::PseudoTerminal,
                             [&shown](std::string_view bytes) { shown += bytes; }, c.screen);
    ExecResult result = loader.loadAndExecute(probe.string(), "", {"PATH=/usr/bin:/bin"}, echo);
    EXPECT_EQ(result.error, DosError::None);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(ProgramLoaderTest, PseudoTerminalWaitsForAProgramThatLetGoOfIt) {
  // Once the script has moved its three streams to /dev/null the terminal has no writer left, yet
  // it runs on for 0.3 seconds. A loader that took the end of the output for the end of the
  // program would miss exit code 6.
  std::filesystem::path probe = writeScript("probe.sh", "printf weg\nexec >/dev/null 2>&1 </dev/null\nsleep 0.3\nexit 6\n");
  std::string shown;
  HostProgramLoader loader(machine.machine(), ChildConsole::PseudoTerminal,
                           [&shown](std::string_view bytes) { shown += bytes; });
  ExecResult result = loader.loadAndExecute(probe.string(), "", {"PATH=/usr/bin:/bin"}, echo);
  EXPECT_EQ(result.error, DosError::None);
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_EQ(shown, "weg");
}

// The terminal a command gets is the DOS console's: keys are not echoed
// (a program shows what it reads), Ctrl+S and Ctrl+Q are keys, Ctrl+Z is
// no stop, and output goes out byte for byte.
TEST_F(ProgramLoaderTest, PseudoTerminalNeitherEchoesNorStopsOnKeys) {
  // One word of the settings to a line, each between line ends.
  std::filesystem::path probe = writeScript("probe.sh", "printf '\\n'; stty -a | tr -s ' ;\\n' '\\n'\n");
  std::string shown;
  HostProgramLoader loader(machine.machine(), ChildConsole::PseudoTerminal,
                           [&shown](std::string_view bytes) { shown += bytes; });
  ExecResult result = loader.loadAndExecute(probe.string(), "", {"PATH=/usr/bin:/bin"}, echo);
  EXPECT_EQ(result.error, DosError::None);
  // The line ends around each word keep -echo from being found inside -echonl. tr has turned the
  // blanks and semicolons into single line ends, so susp = <undef>; is spread over three lines.
  for (const char* setting : {"\n-echo\n", "\n-echonl\n", "\n-ixon\n", "\n-opost\n", "\nsusp\n=\n<undef>\n"})
    EXPECT_NE(shown.find(setting), std::string::npos) << setting << " in " << shown;
}

TEST_F(ProgramLoaderTest, OutputOfAProgramOnTheScreenGoesToThePrinterWhileTheEchoIsOn) {
  std::filesystem::path probe = writeScript("probe.sh", "printf 'een\\r\\ntwee'\n");
  struct Case {
    ChildConsole console;
    bool echoOn;
    bool printing;
    std::string printed;
    PrinterOutcome outcome;
  };
  // In the last row the printer fails: nothing is printed and the result says so, but the program
  // still counts as started and the screen still gets its whole output.
  const std::vector<Case> cases = {
      {ChildConsole::PseudoTerminal, false, true, "", PrinterOutcome::Fine},
      {ChildConsole::PseudoTerminal, true, true, "een\r\ntwee", PrinterOutcome::Fine},
      {ChildConsole::PseudoTerminal, true, false, "", PrinterOutcome::Failed},
  };
  for (const Case& c : cases) {
    std::string shown;
    RecordingPrinterEcho printer;
    printer.on = c.echoOn;
    printer.printing = c.printing;
    HostProgramLoader loader(machine.machine(), c.console, [&shown](std::string_view bytes) { shown += bytes; });
    ExecResult result = loader.loadAndExecute(probe.string(), "", {"PATH=/usr/bin:/bin"}, printer);
    EXPECT_EQ(result.error, DosError::None);
    EXPECT_EQ(shown, "een\r\ntwee");
    EXPECT_EQ(printer.printed, c.printed);
    EXPECT_EQ(result.printer, c.outcome);
    // A failing printer does not switch the echo off here; the loader leaves that setting as it
    // found it.
    EXPECT_EQ(printer.on, c.echoOn);
  }
}

}  // namespace
}  // namespace kavelo::testing
