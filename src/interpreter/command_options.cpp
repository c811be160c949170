// SPDX-License-Identifier: MIT
#include "interpreter/command_options.h"

#include <unistd.h>

#include <string_view>

#include "platform/host/descriptor_stream.h"
#include "platform/host/standard_options.h"

namespace kavelo {

namespace {

// Answers a first argument that asks for help or the version, and gives nullopt for anything else,
// so that the caller can go on to a command line. The overload for main tests the argument before
// it makes a stream, then passes everything to the span overload, which does the answering. Both
// work from the same description, so they agree on what counts as a request.
constexpr std::string_view helpWords[] = {"--help", "-h", "/?"};

// The second line of this text names the same words as helpWords, but nothing ties the two
// together: a word added to one has to be added to the other by hand.
constexpr std::string_view usage = R"(Usage: kavelo-command [/C command line]
       kavelo-command --help | -h | /? | --version

The DOS-style command interpreter of a KAVELO machine (the folder in
KAVELO_MACHINE, else $XDG_DATA_HOME/kavelo/machine, else
~/.local/share/kavelo/machine). With /C it carries out the one command line
that follows and ends; without arguments it reads command lines from
standard input until EXIT or the end of the input.

Commands:
  CD [path], CHDIR [path]    changes the current directory of a drive; alone,
                             shows it
  X:                         makes drive X: the current drive
  COPY source [destination]  copies one file
  DIR [path]                 lists a folder
  TYPE file                  shows a file
  ECHO [text]                shows a text; ECHO ON and ECHO OFF set the echo
  VER                        shows the version
  EXIT                       ends the interpreter

Exit statuses:
  0      the command did what it was asked (and after a session)
  1      the command failed, the machine is missing or the arguments make
         no sense
  125    root on a machine folder of another user: nothing was read or made
  128+n  ended by signal n (SIGINT, SIGTERM, SIGHUP, SIGQUIT) once the
         command in hand was done; a COPY under way is given up at once

More in the manual: man kavelo-command
)";

constexpr ProgramDescription kaveloCommand{"kavelo-command", helpWords, usage};

}  // namespace

std::optional<int> answerCommandOptions(std::span<const std::string> arguments, std::ostream& out) {
  // front() on an empty span is undefined, so the empty case has to leave first. Later arguments
  // are not looked at: "/C" followed by "--help" stays a command line.
  if (arguments.empty()) return std::nullopt;
  return answerHelpOrVersion(arguments.front(), kaveloCommand, out);
}

// The stream of standard output is made only for an answer (see
// descriptor_stream.h): a command line is the usual case.
std::optional<int> answerCommandOptions(int argc, char** argv) {
  const std::vector<std::string> arguments = programArguments(argc, argv);
  if (arguments.empty() || !asksHelpOrVersion(arguments.front(), kaveloCommand)) return std::nullopt;
  DescriptorOutputStream out(STDOUT_FILENO);
  return answerCommandOptions(arguments, out);
}

}  // namespace kavelo
