#include "platform/host_program_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_keys.h"
#include "platform/dos_path.h"
#include "platform/host_signals.h"
#include "platform/machine_state.h"

namespace kavelo {

namespace {

// Whether a child that inherits the console also gets the terminal's keys
// for itself, Ctrl+C included, as a DOS command gets Ctrl+Break.
enum class KeyboardHandover : std::uint8_t { Kept, ToChild };

// argv and envp for execve, built before fork so the child only calls what
// is safe after it.
struct ExecImage {
  std::string program;
  std::string tail;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const std::string& path, std::string_view commandTail, const Environment& env)
      : program(path), tail(commandTail), environment(env) {
    argv.push_back(program.data());
    if (!tail.empty()) argv.push_back(tail.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

// Reports a failed execve to the parent through a close-on-exec pipe: an
// empty read means the program started.
[[noreturn]] void execOrReport(const ExecImage& image, int reportFd) {
  execve(image.program.c_str(), image.argv.data(), image.envp.data());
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

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Whether the keyboard is a terminal whose keys this process receives now:
// then the child gets the terminal for its own while it runs.
bool holdsKeyboardTerminal() { return isatty(0) != 0 && tcgetpgrp(0) == getpgrp(); }

// Makes `group` the one the terminal's keys (and so Ctrl+C) go to. Safe in
// a freshly forked child.
void giveKeyboardTerminalTo(pid_t group) {
  sigset_t quiet;
  sigset_t before;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTTOU);
  sigprocmask(SIG_BLOCK, &quiet, &before);
  tcsetpgrp(0, group);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// DOS knows no suspending of a program: a command that was stopped (by a
// Ctrl+Z, say) is let go on, with every process of its group, or the run
// would wait for it for ever.
void continueIfStopped(pid_t child, int status, KeyboardHandover keyboard) {
  if (!WIFSTOPPED(status)) return;
  if (keyboard == KeyboardHandover::ToChild) giveKeyboardTerminalTo(child);
  kill(-child, SIGCONT);
}

// Passes an end signal for the run on to the child, unless it was the last
// one passed on. Tells whether it passed one on now.
bool forwardEndSignal(pid_t child, int& forwarded) {
  int signal = pendingEndSignal();
  if (signal == 0 || signal == forwarded) return false;
  kill(child, signal);
  forwarded = signal;
  return true;
}

// Waits for the child; an end signal for the run is passed on to it, so
// the run ends the same way while it waits.
int waitFor(pid_t child, int& forwarded, KeyboardHandover keyboard) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WUNTRACED);
    if (done == child && !WIFSTOPPED(status)) return exitCodeOf(status);
    if (done == child) {
      continueIfStopped(child, status, keyboard);
      continue;
    }
    if (done < 0 && errno != EINTR) return 1;
    forwardEndSignal(child, forwarded);
  }
}

// The pseudo-terminal as the DOS console is for a program inside the run.
// Output reaches the screen byte for byte, as a DOS console program wrote
// it. Keys are not echoed: DOS shows only what a program reads, and
// kavelo-command shows the lines it reads itself. The line editing stays,
// for a program that reads lines. Ctrl+Z is the key it is under DOS, not a
// stop, and Ctrl+S and Ctrl+Q are keys too: the pause is the run's own
// (see command_keys.h). Safe in a freshly forked child.
void setConsoleMode(int slave) {
  termios mode{};
  if (tcgetattr(slave, &mode) != 0) return;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(slave, TCSANOW, &mode);
}

// The command's side of the screen while it runs: its output onto the
// screen (and the printer while the echo is on) and, on the pseudo-terminal
// `slaveName`, the user's keys to it as command_keys.h has them. `channel`
// is that terminal's master; without one, it is a pipe the output comes
// through, and the keys are the command's own.
class ConsoleOfCommand final : public CommandKeyActions {
 public:
  using OutputSink = HostProgramLoader::OutputSink;

  ConsoleOfCommand(int channel, const char* slaveName, pid_t child, KeyboardHandover keyboard,
                   const OutputSink& showOutput, PrinterEcho& echo)
      : channel_(channel),
        slaveName_(slaveName),
        child_(child),
        keyboard_(keyboard),
        showOutput_(showOutput),
        echo_(echo) {}

  // Until the command has ended; gives its exit code.
  int pumpUntilEnd();
  PrinterOutcome printer() const { return printer_; }

  void input(std::string_view bytes) override {
    ssize_t ignored = write(channel_, bytes.data(), bytes.size());
    (void)ignored;
  }
  // To the terminal's foreground group, as a terminal's own Ctrl+C would.
  void breakOff(int signal) override {
    pid_t group = tcgetpgrp(channel_);
    kill(group > 0 ? -group : child_, signal);
  }
  // The output is held in the terminal itself: the command stops at its
  // next write, whatever it is, until the pause ends.
  void pauseOutput() override { flowOfOutput(TCOOFF); }
  void resumeOutput() override { flowOfOutput(TCOON); }
  void togglePrinterEcho() override { echo_.togglePrinterEcho(); }

 private:
  void flowOfOutput(int action) const {
    int slave = open(slaveName_, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    tcflow(slave, action);
    close(slave);
  }
  void show(std::string_view bytes) {
    if (showOutput_) showOutput_(bytes);
    if (!echo_.printerEcho() || printer_ == PrinterOutcome::Failed) return;
    if (!echo_.printShown(bytes)) printer_ = PrinterOutcome::Failed;
  }
  // False once the keyboard is gone (its terminal hung up).
  bool takeKeys() {
    char keys[256];
    ssize_t got = read(0, keys, sizeof keys);
    if (got > 0) keys_.take(std::string_view(keys, static_cast<std::size_t>(got)), *this);
    return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
  }

  int channel_;
  const char* slaveName_;
  pid_t child_;
  KeyboardHandover keyboard_;
  const OutputSink& showOutput_;
  PrinterEcho& echo_;
  CommandKeys keys_;
  PrinterOutcome printer_ = PrinterOutcome::Fine;
};

int ConsoleOfCommand::pumpUntilEnd() {
  bool keysFromTerminal = slaveName_ != nullptr && isatty(0) != 0;
  int forwarded = 0;
  int exitCode = 0;
  char buffer[4096];
  for (;;) {
    pollfd watched[2] = {{channel_, POLLIN, 0}, {0, POLLIN, 0}};
    int ready = poll(watched, keysFromTerminal ? 2 : 1, 50);
    // A command held at its output could not end as the signal asks.
    if (forwardEndSignal(child_, forwarded)) keys_.endPause(*this);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t got = read(channel_, buffer, sizeof buffer);
      if (got > 0) show(std::string_view(buffer, static_cast<std::size_t>(got)));
      if (got == 0 || (got < 0 && errno == EIO)) {
        // Nothing holds the terminal (or the pipe) any more: there is
        // nothing left to show or to hand keys to, only the end to wait for.
        return waitFor(child_, forwarded, keyboard_);
      }
    }
    if (ready > 0 && keysFromTerminal && watched[1].revents != 0) {
      // A hung-up keyboard would wake every poll at once.
      keysFromTerminal = (watched[1].revents & POLLIN) != 0 && takeKeys();
    }
    int status = 0;
    pid_t done = waitpid(child_, &status, WNOHANG | WUNTRACED);
    if (done == child_ && WIFSTOPPED(status)) continueIfStopped(child_, status, keyboard_);
    if (done == child_ && !WIFSTOPPED(status)) {
      exitCode = exitCodeOf(status);
      break;
    }
  }
  // What the child wrote just before it ended.
  fcntl(channel_, F_SETFL, fcntl(channel_, F_GETFL) | O_NONBLOCK);
  for (;;) {
    ssize_t got = read(channel_, buffer, sizeof buffer);
    if (got <= 0) break;
    show(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  return exitCode;
}

}  // namespace

HostProgramLoader::HostProgramLoader(MachineFolder machine, ChildConsole console, OutputSink showOutput,
                                     ChildScreen screen, TerminalHandover terminal)
    : machine_(std::move(machine)),
      console_(console),
      showOutput_(std::move(showOutput)),
      screen_(screen),
      terminal_(std::move(terminal)) {}

DosResult<std::string> HostProgramLoader::hostProgram(std::string_view programPath) const {
  std::string host;
  if (programPath.starts_with("/")) {
    host = std::string(programPath);
  } else {
    DosResult<ResolvedPath> resolved = resolveDosPath(machine_, MachineState::load(machine_), programPath);
    if (!resolved.ok()) return {resolved.status};
    host = resolved.value.hostPath.string();
  }
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) return {DosStatus::failed(startErrorFor(errno))};
  if (S_ISDIR(info.st_mode)) return {DosStatus::failed(DosError::AccessDenied)};
  return {DosStatus::success(), host};
}

ExecResult HostProgramLoader::loadAndExecute(std::string_view programPath, std::string_view commandTail,
                                             const Environment& environment, PrinterEcho& echo) {
  DosResult<std::string> program = hostProgram(programPath);
  if (!program.ok()) return {program.status.error, 0};
  if (console_ == ChildConsole::PseudoTerminal)
    return runOnPseudoTerminal(program.value, commandTail, environment, echo);
  return runInherited(program.value, commandTail, environment, echo, ChildOutput::Straight);
}

ExecResult HostProgramLoader::runInherited(const std::string& program, std::string_view tail,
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
  const KeyboardHandover keyboard = holdsKeyboardTerminal() ? KeyboardHandover::ToChild : KeyboardHandover::Kept;
  if (terminal_.handBack) terminal_.handBack();
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    closeShown();
    if (terminal_.takeBack) terminal_.takeBack();
    return {DosError::NotEnoughMemory, 0};
  }
  if (child == 0) {
    close(report[0]);
    setpgid(0, 0);
    if (keyboard == KeyboardHandover::ToChild) giveKeyboardTerminalTo(getpid());
    if (shown[1] >= 0) {
      dup2(shown[1], 1);
      dup2(shown[1], 2);
    }
    execOrReport(image, report[1]);
  }
  // Both sides set the group, so it is in place whichever runs first.
  setpgid(child, child);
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
  closeShown();
  if (keyboard == KeyboardHandover::ToChild) giveKeyboardTerminalTo(getpgrp());
  if (terminal_.takeBack) terminal_.takeBack();
  if (started != DosError::None) return {started, 0};
  return {DosError::None, exitCode, printer};
}

ExecResult HostProgramLoader::runOnPseudoTerminal(const std::string& program, std::string_view tail,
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
  pid_t child = fork();
  if (child < 0) {
    close(master);
    close(report[0]);
    close(report[1]);
    return {DosError::NotEnoughMemory, 0};
  }
  if (child == 0) {
    close(report[0]);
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
  }
  close(report[1]);
  DosError started = readStartReport(report[0]);
  ConsoleOfCommand console(master, slaveName, child, KeyboardHandover::Kept, showOutput_, echo);
  int exitCode = console.pumpUntilEnd();
  close(master);
  if (started != DosError::None) return {started, 0};
  return {DosError::None, exitCode, console.printer()};
}

}  // namespace kavelo
