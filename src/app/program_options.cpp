// SPDX-License-Identifier: MIT
#include "app/program_options.h"

#include <unistd.h>

#include <string_view>

#include "app/current_picture.h"
#include "app/list_update.h"
#include "platform/host/descriptor_stream.h"
#include "platform/host/standard_options.h"

namespace kavelo {

namespace {

// Decides from the first argument whether the program answers at once or goes on to a run. An
// empty result means the run goes ahead, and a number is the exit status to end with. The overload
// for main builds the argument list and the two output streams, then hands them to the overload
// that does the choosing. That one tries help and version first, then the two options that work on
// the machine, and refuses whatever is left.
constexpr std::string_view helpWords[] = {"--help", "-h", "/?"};

// Keys and exit statuses as the README lists them.
constexpr std::string_view usage = R"(Usage: kavelo [--update-list | --current | --help | -h | /? | --version]

Rotates the desktop background: mixes the list of pictures c:\backgrnd.lst of
its DOS machine, picks one, writes the list back in its new order and copies
the picture to c:\windows\temp.jpg.

Options (answered without a run):
  --update-list   makes or mends the list from the pictures in c/windows of
                  the machine folder: those listed keep their place, new ones
                  come last by name, those gone are dropped (at most 500)
  --current       shows the name of the picture the last run copied, and the
                  path of temp.jpg
  --help, -h, /?  shows this usage
  --version       shows the version

Settings:
  KAVELO_MACHINE  the host folder of the DOS machine (default
                  $XDG_DATA_HOME/kavelo/machine,
                  else ~/.local/share/kavelo/machine)
  COMSPEC         the command interpreter, as a DOS path on the machine or an
                  absolute host path (default C:\COMMAND.COM, which is the
                  kavelo-command beside kavelo while c/COMMAND.COM is missing)
  NO87            a value that is not blank is shown at the start and after
                  each command
  KAVELO_DESKTOP  auto (the default): after a run, the session's desktop shows
                  the new temp.jpg; none: the desktop is never touched; or one
                  of gnome, budgie, unity, pantheon, cinnamon, mate, kde,
                  plasma, xfce, lxqt, lxde, sway, x11

Keys:
  Ctrl+C  breaks the run off before its next step; at the key prompt, for a
          command, or as the run ends, the job ends by SIGINT after the run
  Ctrl+S  pauses the run before its next step; any other key goes on
  Ctrl+P  turns the printer echo (to prn in the machine folder) on or off

Exit statuses of a run:
  0         the run ended normally
  1         the run ended normally, but one of its commands failed
  2         an argument kavelo does not know: nothing was run
  n         the run stopped with run-time error n: 53 "File not found",
            62 "Input past end of file", 61 "Disk full", ...
  120       the run went on to its end, but standard output refused part of
            its report; in the place of 0 or 1
  125       no machine folder could be found or made, or root was refused one
            of another user (the run never started)
  129, 143  the run was ended by SIGHUP or SIGTERM
  130       the run was broken off (Ctrl+C, or SIGINT), or a Ctrl+C answered
            its key prompt or broke a command off; 131 the same for Ctrl+\
  128+n     killed by signal n (141 for SIGPIPE)

Exit statuses of --update-list:
  0  the list holds every picture of c/windows
  1  the list was written, but pictures were left out (named on standard
     error): past 500, or a name that COPY cannot be given
  3  nothing was changed: no folder of pictures, no picture in it, or the
     list could not be read or replaced
--current ends with 0, or 1 when no run has copied a picture yet.

More in the manual: man kavelo
)";

// Joins the name, the help words and the usage text for answerHelpOrVersion. The usage is plain
// text: a word added to helpWords, or a changed exitWrongArgument, does not show in it until it is
// edited too.
constexpr ProgramDescription kavelo{"kavelo", helpWords, usage};

}  // namespace

std::optional<int> answerOptions(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors) {
  // This test must come first, since front() on an empty span is undefined.
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments.front();
  // Only the first argument is passed, so "--help extra" is answered as "--help" is, without a
  // complaint about the second word.
  if (auto status = answerHelpOrVersion(first, kavelo, out)) return status;
  if (first == "--update-list" || first == "--current") {
    // The count is tested before either option does its work, so "--update-list x" ends with
    // status 2 and the list untouched.
    if (arguments.size() > 1) {
      errors << "kavelo: " << first << " takes no further argument";
      if (first == "--update-list") errors << " (it lists the pictures in c/windows of the machine folder)";
      // The newline comes after the optional hint, so the refusal is one line with or without it.
      errors << '\n' << std::flush;
      return exitWrongArgument;
    }
    // The status of answerCurrent or updateList is handed on unchanged and always fills the
    // optional: neither option can fall through to a run.
    if (first == "--current") return answerCurrent(processEnvironment(), out, errors);
    // The control bytes are chosen for descriptor 2 itself, not for the stream passed as errors. A
    // caller that gives another stream here still gets the choice made for standard error.
    return updateList(processEnvironment(), out, errors, controlBytesFor(STDERR_FILENO));
  }
  // The quotes keep an argument that is empty or holds blanks visible in the message.
  errors << "kavelo: unknown argument \"" << first << "\" (kavelo --help shows the usage)\n" << std::flush;
  return exitWrongArgument;
}

// The streams of standard output and error are made only for an option:
// a run takes none (see descriptor_stream.h).
std::optional<int> answerOptions(int argc, char** argv) {
  // The list must not hold the program's own name: with it, a start without arguments would not be
  // empty and would be refused as an unknown argument.
  const std::vector<std::string> arguments = programArguments(argc, argv);
  // The other overload makes the same test, but it can only be called once both streams exist, so
  // the test is needed here as well.
  if (arguments.empty()) return std::nullopt;
  DescriptorOutputStream out(STDOUT_FILENO);
  DescriptorOutputStream errors(STDERR_FILENO);
  // The vector is passed as a span, which copies nothing; it stays alive in this function until
  // the answer is complete.
  return answerOptions(arguments, out, errors);
}

}  // namespace kavelo
