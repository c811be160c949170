// SPDX-License-Identifier: MIT
#include "platform/host_platform.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/clock/host_time_of_day.h"
#include "platform/devices/host_dos_console.h"
#include "platform/exec/host_program_loader.h"
#include "platform/files/host_dos_files.h"
#include "platform/host/controlling_terminal.h"
#include "platform/keyboard/keyboard_watch.h"
#include "platform/machine/machine_folder.h"
#include "platform/machine/machine_owner.h"
#include "platform/terminal/terminal.h"
#include "platform/video/terminal_renderer.h"
#include "platform/video/video_memory.h"

namespace kavelo {

namespace {

std::optional<MachineFolder> locateMachine(const Environment& environment, FolderCreation& creation,
                                           MachineSetupError& error) {
  std::optional<MachineFolder> machine = MachineFolder::locate(lookupIn(environment));
  if (!machine) {
    error = MachineSetupError{"no machine folder: set KAVELO_MACHINE or HOME"};
    return std::nullopt;
  }
  if (std::optional<std::string> refusal = foreignMachineRefusal(*machine, "kavelo")) {
    error = MachineSetupError{*refusal};
    return std::nullopt;
  }
  FolderSetup setup = machine->ensureCreated([&machine] { return heldMachineRefusal(*machine, "kavelo"); });
  if (setup.refusal) {
    error = MachineSetupError{*setup.refusal};
    return std::nullopt;
  }
  if (!setup.ok()) {
    error = MachineSetupError{"cannot make the machine folder " + machine->root().string() + ": " +
                              setup.error.message()};
    return std::nullopt;
  }
  // Nothing more is made: C:\COMMAND.COM is found without a link (see
  // host_program_loader.h), so a crash at any moment leaves a machine
  // that works.
  creation = setup.creation;
  return machine;
}

// The screen is shown when standard output is a terminal that can move
// its cursor; otherwise the run writes the plain text of redirected output
// and leaves the terminal alone: its settings, its keys, its job control.
OutputDevice outputDeviceFor(const Terminal& terminal) {
  if (!terminal.outputIsTerminal()) return OutputDevice::Redirected;
  return terminalCanAddressCursor(std::getenv("TERM")) ? OutputDevice::Console : OutputDevice::Redirected;
}

// Standard input as the run's keyboard: none when it is a terminal of
// another session (the run started by setsid on the shell's terminal), so
// that its settings and its keys stay that session's, as with input
// redirected.
int keyboardInput() { return ::isatty(0) == 1 && !isControllingTerminal(0) ? -1 : 0; }

// The text screen that fits the terminal as it is now.
VideoSetup videoSetupFor(const Terminal& terminal) {
  TerminalSize size = terminal.size();
  return VideoMemory::setupForTerminal(size.rows, size.columns);
}

}  // namespace

struct HostPlatform::Parts {
  MachineFolder machine;
  Terminal terminal{keyboardInput()};
  OutputDevice output = outputDeviceFor(terminal);
  KeyboardWatch keyboard;
  VideoMemory video;
  TerminalRenderer renderer;
  HostDosConsole dos;
  HostDosFiles files;
  HostTimeOfDay time;
  HostProgramLoader loader;
  Platform platform;

  Parts(MachineFolder folder, const Environment& environment, const std::filesystem::path& interpreter)
      : machine(std::move(folder)),
        video(videoSetupFor(terminal)),
        renderer(video, terminal, renderStyleFromEnvironment()),
        dos(video, machine.root(), HostStreams{keyboardInput(), 1, output}),
        files(machine),
        loader(machine, dos.outputIsConsole() ? ChildConsole::PseudoTerminal : ChildConsole::Inherited,
               [this](std::string_view bytes) { dos.writeOutput(bytes); },
               ChildScreen{static_cast<unsigned short>(video.columns()), static_cast<unsigned short>(video.rows())},
               // Also for a command on the screen, which falls back to the
               // terminal itself when no pseudo-terminal can be had.
               TerminalHandover{[this] { terminal.handBack(); }, [this] { terminal.takeBack(); }}, interpreter),
        // Only a run that shows its screen owns the keyboard, and only on
        // its own terminal.
        platform{files, time, video, dos, loader, machineEnvironment(environment),
                 output == OutputDevice::Console && terminal.inputIsTerminal() ? static_cast<Keyboard&>(keyboard)
                                                                               : noKeyboard()} {
    // The handlers first: a signal just after the taking over must find
    // them there, or it would leave the terminal raw. Without the screen
    // they still end a command under way before the run ends.
    terminal.giveBackOnFatalSignals();
    if (output != OutputDevice::Console) return;
    video.attachDisplay(&renderer);
    terminal.followJobControl();
    terminal.takeOver();
  }
};

HostPlatform::HostPlatform(MachineFolder machine, const Environment& environment,
                           const std::filesystem::path& interpreter, FolderCreation creation)
    : parts_(std::make_unique<Parts>(std::move(machine), environment, interpreter)), creation_(creation) {}

HostPlatform::~HostPlatform() { giveBack(); }

Platform& HostPlatform::platform() { return parts_->platform; }

const MachineFolder& HostPlatform::machine() const { return parts_->machine; }

const std::vector<std::string>& HostPlatform::notes() const { return parts_->loader.notes(); }

int HostPlatform::giveBack() {
  if (!parts_) return 0;
  // The watcher reads the keyboard only while the terminal is the run's,
  // and the run never takes it again: its thread ends while the run's last
  // work is done.
  parts_->keyboard.letGo();
  const std::string keysHeld = parts_->keyboard.typeAhead();
  const HeldKeys held = parts_->keyboard.keysLost() ? HeldKeys::SomeLost : HeldKeys::All;
  parts_->keyboard.discardTypeAhead();
  return parts_->terminal.giveBackWith(keysHeld, held);
}

std::unique_ptr<HostPlatform> HostPlatform::start(const Environment& environment,
                                                  const std::filesystem::path& interpreter, MachineSetupError& error) {
  FolderCreation creation = FolderCreation::Existing;
  std::optional<MachineFolder> machine = locateMachine(environment, creation, error);
  if (!machine) return nullptr;
  return std::unique_ptr<HostPlatform>(new HostPlatform(std::move(*machine), environment, interpreter, creation));
}

}  // namespace kavelo
