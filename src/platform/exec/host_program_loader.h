// SPDX-License-Identifier: MIT
#pragma once
// Program execution on the host. The program is a host executable named by a
// DOS path on the machine or by an absolute host path; it gets the command
// tail as its one argument and a copy of the environment, and nothing of
// either passes through a shell.
//
// When the program's screen is the text screen, it runs on a pseudo-terminal
// whose output is handed to `showOutput` (which puts it on the screen as
// DOS's console would) while the user's keys reach it from standard input,
// as the DOS console hands them to a program (see child_keys.h).
// Otherwise it writes straight to the program's own standard output (or,
// when no pseudo-terminal can be had, through a pipe to `showOutput`). With
// its output straight to the run's, the command is part of the run's job,
// and the terminal's Ctrl+C breaks the run off; through the pipe, when the
// keyboard is a terminal the child has its keys for itself while it runs:
// a Ctrl+C typed then reaches the command, not the run.
//
// The machine's own interpreter, C:\COMMAND.COM, is the `kavelo-command`
// given as `standIn` whenever nothing is there: a folder the user made by
// hand, a COMMAND.COM removed, a link left behind by an install that is
// gone. What the user put there and what leads somewhere runs as it is,
// when it is the user's own file or root's: a program of the machine that
// another user owns is not started (see notes()). Whatever starts is
// started from the descriptor its check opened, never by its path again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exec/program_loader.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_descriptor.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

enum class ChildConsole { Inherited, PseudoTerminal };

struct ChildScreen {
  unsigned short columns = 80;
  unsigned short rows = 25;
};

// What the terminal must do around a child that inherits it: hand it back
// before, take it again after.
struct TerminalHandover {
  std::function<void()> handBack;
  std::function<void()> takeBack;
};

// A program to start: its path (what it is shown as) and the file itself,
// held open (O_PATH) from the moment it was checked.
struct ProgramFile {
  std::string path;
  HostDescriptor file;
};

class HostProgramLoader final : public ProgramLoader {
 public:
  using OutputSink = std::function<void(std::string_view bytes)>;

  HostProgramLoader(MachineFolder machine, ChildConsole console, OutputSink showOutput = {},
                    ChildScreen screen = {}, TerminalHandover terminal = {},
                    std::filesystem::path standIn = {}, HostCalls& calls = HostCalls::real());

  ExecResult loadAndExecute(std::string_view programPath, std::string_view commandTail,
                            const Environment& environment, PrinterEcho& echo) override;

  // What was not started and why, a line each, for after the run.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  DosResult<ProgramFile> hostProgram(std::string_view programPath);
  ExecResult runOnPseudoTerminal(const ProgramFile& program, std::string_view tail, const Environment& environment,
                                 PrinterEcho& echo);
  // Straight: to the program's own standard output; ToScreen: through a
  // pipe onto the screen.
  enum class ChildOutput : std::uint8_t { Straight, ToScreen };
  // Own: a process group of its own; Run: the run's.
  enum class CommandGroup : std::uint8_t { Own, Run };
  ExecResult runInherited(const ProgramFile& program, std::string_view tail, const Environment& environment,
                          PrinterEcho& echo, ChildOutput output);

  MachineFolder machine_;
  ChildConsole console_;
  OutputSink showOutput_;
  ChildScreen screen_;
  TerminalHandover terminal_;
  std::filesystem::path standIn_;
  std::vector<std::string> notes_;
  HostCalls& calls_;  // the look at the program that was opened
};

}  // namespace kavelo
