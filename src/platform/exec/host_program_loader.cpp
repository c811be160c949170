// SPDX-License-Identifier: MIT
#include "platform/exec/host_program_loader.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/exec/child_console.h"
#include "platform/exec/child_wait.h"
#include "platform/files/dos_path.h"
#include "platform/host/host_walk.h"
#include "platform/host/running_command.h"
#include "platform/machine/machine_owner.h"
#include "platform/machine/machine_state.h"

namespace kavelo {

namespace {

// argv and envp for execve, built before the child starts, so that the
// child calls only what is safe before its exec.
struct ExecImage {
  std::string program;
  int file;  // the program itself, as its path was checked
  std::string tail;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const ProgramFile& started, std::string_view commandTail, const Environment& env)
      : program(started.path), file(started.file.get()), tail(commandTail), environment(env) {
    argv.push_back(program.data());
    if (!tail.empty()) argv.push_back(tail.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

int execFile(int file, const ExecImage& image) {
  return static_cast<int>(::syscall(SYS_execveat, file, "", image.argv.data(), image.envp.data(), AT_EMPTY_PATH));
}

// Starts the very file that was checked, from its descriptor: its path is
// not looked up again, so nothing put there since is run. A script is the
// exception the kernel makes: its interpreter reads it by /dev/fd/N, which
// a close-on-exec descriptor does not leave it (ENOENT). It then gets a
// copy of the descriptor that stays open, so it reads the file that was
// checked, and the script's process holds that one descriptor more.
// Reports a failure to the parent through a close-on-exec pipe: an empty
// read means the program started.
[[noreturn]] void execOrReport(const ExecImage& image, int reportFd) {
  execFile(image.file, image);
  if (errno == ENOENT) {
    int kept = fcntl(image.file, F_DUPFD, 3);
    if (kept >= 0) execFile(kept, image);
    errno = ENOENT;
  }
  int error = errno;
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The DOS error for a host errno met while starting a program.
DosError startErrorFor(int hostError) {
  switch (hostError) {
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
      return DosError::PathNotFound;
    case ENOMEM:
    case EAGAIN:
      return DosError::NotEnoughMemory;
    case E2BIG:
      return DosError::BadEnvironment;
    case ENOEXEC:
    case ELIBBAD:
      return DosError::BadFormat;
    default:
      return DosError::AccessDenied;
  }
}

DosError readStartReport(int reportFd) {
  int error = 0;
  ssize_t got;
  do got = read(reportFd, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(reportFd);
  return got == static_cast<ssize_t>(sizeof error) ? startErrorFor(error) : DosError::None;
}

// Whether the keyboard is a terminal whose keys this process receives now:
// then the child gets the terminal for its own while it runs.
bool holdsKeyboardTerminal() { return isatty(0) != 0 && tcgetpgrp(0) == getpgrp(); }

// The pseudo-terminal as the DOS console is for a program inside the run.
// Output reaches the screen byte for byte, as a DOS console program wrote
// it. Keys are not echoed: DOS shows only what a program reads, and
// kavelo-command shows the lines it reads itself. The line editing stays,
// for a program that reads lines. Ctrl+Z is the key it is under DOS, not a
// stop, and Ctrl+S and Ctrl+Q are keys too: the pause is the run's own
// (see child_keys.h). Safe in the child before its exec.
void setConsoleMode(int slave) {
  termios mode{};
  if (tcgetattr(slave, &mode) != 0) return;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(slave, TCSANOW, &mode);
}

// Starts a child that runs `inChild` and then execs (or _exits): with vfork,
// so that the run's memory is lent to it until then rather than copied,
// which a run of a few megabytes would pay for at every command. The child
// borrows the run's stack too, so `inChild` ends in exec or _exit and never
// returns here. Until it has put the run's handlers back to their defaults
// (as exec would), no signal reaches it: a handler of the run's would work
// on the run's own memory.
template <typename InChild>
pid_t startChild(InChild inChild) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const pid_t child = vfork();
  if (child == 0) {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction now {};
      if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL) continue;
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      sigaction(signal, &byDefault, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    inChild();
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return child;
}

}  // namespace

HostProgramLoader::HostProgramLoader(MachineFolder machine, ChildConsole console, OutputSink showOutput,
                                     ChildScreen screen, TerminalHandover terminal, std::filesystem::path standIn,
                                     HostCalls& calls)
    : machine_(std::move(machine)),
      console_(console),
      showOutput_(std::move(showOutput)),
      screen_(screen),
      terminal_(std::move(terminal)),
      standIn_(std::move(standIn)),
      calls_(calls) {}

DosResult<ProgramFile> HostProgramLoader::hostProgram(std::string_view programPath) {
  ProgramFile program;
  bool machineInterpreter = false;
  // Whose choice the file is: the machine's (whoever may write in it), or
  // the user's own (a host path, and the stand-in that came with KAVELO).
  enum class Choice : std::uint8_t { Machine, User };
  Choice choice = programPath.starts_with("/") ? Choice::User : Choice::Machine;
  if (choice == Choice::User) {
    // A host path of the user's choosing, followed as the host follows it.
    program.path = std::string(programPath);
    program.file = HostDescriptor(::open(program.path.c_str(), O_PATH | O_CLOEXEC));
  } else {
    DosResult<ResolvedPath> resolved = resolveDosPath(machine_, programPath, calls_);
    if (!resolved.ok()) return {resolved.status};
    program.path = resolved.value.hostPath.string();
    machineInterpreter =
        resolved.value.drive == 'C' && equalsIgnoringCase(resolved.value.pathOnDrive(), "\\COMMAND.COM");
    // A program of the machine is one of its files: a link of another user
    // does not choose what runs.
    program.file = HostDescriptor(openThroughTrustedLinks(program.path, O_PATH | O_CLOEXEC));
  }
  if (!program.file.valid()) {
    if (errno != ENOENT || !machineInterpreter || standIn_.empty()) return {DosStatus::failed(startErrorFor(errno))};
    // Missing, or a link that leads nowhere: the machine's interpreter is
    // the one that came with this program, as if it were linked there.
    program.path = standIn_.string();
    program.file = HostDescriptor(::open(program.path.c_str(), O_PATH | O_CLOEXEC));
    if (!program.file.valid()) return {DosStatus::failed(startErrorFor(errno))};
    choice = Choice::User;
  }
  struct stat info {};
  if (calls_.fstat(program.file.get(), &info) != 0) return {DosStatus::failed(startErrorFor(errno))};
  if (S_ISDIR(info.st_mode)) return {DosStatus::failed(DosError::AccessDenied)};
  // A program of the machine runs only when it is the runner's or root's,
  // as its links do: whoever else may write in a shared machine folder
  // does not choose what its users run. It counts as not there.
  if (choice == Choice::Machine && !isTrustedLinkOwner(info.st_uid)) {
    notes_.push_back("the interpreter " + program.path + " belongs to " + userName(info.st_uid) +
                     ", not to the user running it or to root: it was not started");
    return {DosStatus::failed(DosError::FileNotFound)};
  }
  return {DosStatus::success(), std::move(program)};
}

ExecResult HostProgramLoader::loadAndExecute(std::string_view programPath, std::string_view commandTail,
                                             const Environment& environment, PrinterEcho& echo) {
  DosResult<ProgramFile> program = hostProgram(programPath);
  if (!program.ok()) return {program.status.error, 0};
  if (console_ == ChildConsole::PseudoTerminal)
    return runOnPseudoTerminal(program.value, commandTail, environment, echo);
  return runInherited(program.value, commandTail, environment, echo, ChildOutput::Straight);
}

ExecResult HostProgramLoader::runInherited(const ProgramFile& program, std::string_view tail,
                                           const Environment& environment, PrinterEcho& echo, ChildOutput output) {
  ExecImage image(program, tail, environment);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {DosError::NotEnoughMemory, 0};
  int shown[2] = {-1, -1};
  if (output == ChildOutput::ToScreen && pipe2(shown, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return {DosError::NotEnoughMemory, 0};
  }
  auto closeShown = [&shown] {
    for (int& fd : shown) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  // With its output straight to the run's, the command is part of the
  // run's job, in its process group: the terminal's Ctrl+C and Ctrl+Z
  // reach both, so a break ends the run and a stop stops the whole job, as
  // for any program. On the screen without a pseudo-terminal it has a group
  // of its own, and the keys for itself.
  const CommandGroup group = output == ChildOutput::ToScreen ? CommandGroup::Own : CommandGroup::Run;
  const KeyboardHandover keyboard = group == CommandGroup::Own && holdsKeyboardTerminal() ? KeyboardHandover::ToChild
                                                                                          : KeyboardHandover::Kept;
  if (terminal_.handBack) terminal_.handBack();
  const pid_t run = getpid();
  pid_t child = startChild([&] {
    close(report[0]);
    endWithTheRun(run);
    if (group == CommandGroup::Own) setpgid(0, 0);
    if (keyboard == KeyboardHandover::ToChild) giveKeyboardTerminalTo(getpid());
    if (shown[1] >= 0) {
      dup2(shown[1], 1);
      dup2(shown[1], 2);
    }
    execOrReport(image, report[1]);
  });
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    closeShown();
    if (terminal_.takeBack) terminal_.takeBack();
    return {DosError::NotEnoughMemory, 0};
  }
  RunningCommand running(child);
  // Both sides set the group, so it is in place whichever runs first.
  if (group == CommandGroup::Own) setpgid(child, child);
  close(report[1]);
  DosError started = readStartReport(report[0]);
  int exitCode = 0;
  PrinterOutcome printer = PrinterOutcome::Fine;
  if (shown[0] >= 0) {
    close(shown[1]);
    shown[1] = -1;
    ConsoleOfCommand console(shown[0], nullptr, child, keyboard, showOutput_, echo);
    exitCode = console.pumpUntilEnd();
    printer = console.printer();
  } else {
    int forwarded = 0;
    exitCode = waitFor(child, forwarded, keyboard);
  }
  running.waitedFor();
  closeShown();
  if (keyboard == KeyboardHandover::ToChild) takeKeyboardTerminalFrom(child);
  if (terminal_.takeBack) terminal_.takeBack();
  if (started != DosError::None) return {started, 0};
  return {DosError::None, exitCode, printer};
}

ExecResult HostProgramLoader::runOnPseudoTerminal(const ProgramFile& program, std::string_view tail,
                                                  const Environment& environment, PrinterEcho& echo) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slaveName[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slaveName, sizeof slaveName) != 0) {
    // The command still runs, with the terminal handed to it as when the
    // run's output is redirected, its output still on the screen: the list
    // has been rewritten by now, and the copy is what makes it count.
    if (master >= 0) close(master);
    return runInherited(program, tail, environment, echo, ChildOutput::ToScreen);
  }
  winsize size{};
  size.ws_col = screen_.columns;
  size.ws_row = screen_.rows;
  ioctl(master, TIOCSWINSZ, &size);

  ExecImage image(program, tail, environment);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(master);
    return {DosError::NotEnoughMemory, 0};
  }
  const pid_t run = getpid();
  pid_t child = startChild([&] {
    close(report[0]);
    endWithTheRun(run);
    setsid();
    int slave = open(slaveName, O_RDWR);
    if (slave >= 0) {
      ioctl(slave, TIOCSCTTY, 0);
      setConsoleMode(slave);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    }
    execOrReport(image, report[1]);
  });
  if (child < 0) {
    close(master);
    close(report[0]);
    close(report[1]);
    return {DosError::NotEnoughMemory, 0};
  }
  RunningCommand running(child);
  close(report[1]);
  DosError started = readStartReport(report[0]);
  ConsoleOfCommand console(master, slaveName, child, KeyboardHandover::Kept, showOutput_, echo);
  int exitCode = console.pumpUntilEnd();
  running.waitedFor();
  close(master);
  if (started != DosError::None) return {started, 0};
  return {DosError::None, exitCode, console.printer(), console.breakKeySignal()};
}

}  // namespace kavelo
