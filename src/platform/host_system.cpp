/*
 * Assembles the host side of a run and takes over the terminal, which goes back when the run ends.
 * A start first settles the machine folder, then builds the devices around it in one heap block,
 * where they hold references and callbacks to one another. A failed folder setup travels as an
 * exception as far as start(), which turns it into a null result and a filled error.
 */
#include "platform/host_system.h"

#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/host_dos_console.h"
#include "platform/host_dos_files.h"
#include "platform/host_program_loader.h"
#include "platform/host_time_of_day.h"
#include "platform/keyboard_watch.h"
#include "platform/machine_folder.h"
#include "platform/terminal.h"
#include "platform/terminal_renderer.h"
#include "platform/video_bios.h"

extern char** environ;

namespace kavelo {

namespace {

MachineFolder locateMachine(const Environment& environment, const std::filesystem::path& interpreter);

// A new machine gets its command interpreter; nothing puts it back later.
void installCommandInterpreter(const MachineFolder& machine, const std::filesystem::path& interpreter) {
  // With an error code the call doesn't throw: if the link can't be made, or the name is already
  // there, the start goes on.
  std::error_code ignored;
  std::filesystem::create_symlink(interpreter, machine.driveFolder('C') / "COMMAND.COM", ignored);
}

MachineFolder locateMachine(const Environment& environment, const std::filesystem::path& interpreter) {
  EnvironmentLookup lookup = [&environment](std::string_view name) -> std::optional<std::string> {
    std::string prefix = std::string(name) + "=";
    // The "=" in the prefix keeps longer names out: "HOME" looks for "HOME=", so "HOME=/u" gives
    // "/u" and "HOMEPAGE=x" is passed over. The first match wins.
    for (const std::string& entry : environment)
      if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    return std::nullopt;
  };
  std::optional<MachineFolder> machine = MachineFolder::locate(lookup);
  if (!machine) throw MachineSetupError{"no machine folder: set KAVELO_MACHINE or HOME"};
  FolderSetup setup = machine->ensureCreated();
  if (!setup.ok())
    throw MachineSetupError{"cannot make the machine folder " + machine->root().string() + ": " +
                            setup.error.message()};
  if (setup.creation == FolderCreation::Created) installCommandInterpreter(*machine, interpreter);
  return *machine;
}

}  // namespace

// Members are built in this order, whatever the initializer list says, and destroyed in reverse:
// the terminal must precede the video, which asks its size. The loader's callbacks capture this,
// so the object must stay at its address.
struct HostSystem::Parts {
  MachineFolder machine;
  Terminal terminal;
  KeyboardWatch keyboard;
  VideoMemory video;
  TerminalRenderer renderer;
  HostDosConsole dos;
  HostDosFiles files;
  HostTimeOfDay time;
  HostProgramLoader loader;
  Platform platform;

  Parts(MachineFolder folder, const Environment& environment)
      : machine(std::move(folder)),
        video(VideoMemory::setupForTerminal(terminal.size().rows, terminal.size().columns)),
        renderer(video, terminal, renderStyleFromEnvironment()),
        dos(video, machine.root()),
        files(machine),
        loader(machine, dos.outputIsConsole() ? ChildConsole::PseudoTerminal : ChildConsole::Inherited,
               [this](std::string_view bytes) { dos.writeOutput(bytes); },
               ChildScreen{static_cast<unsigned short>(video.columns()), static_cast<unsigned short>(video.rows())},
               dos.outputIsConsole() ? TerminalHandover{}
                                     : TerminalHandover{[this] { terminal.handBack(); }, [this] { terminal.takeBack(); }}),
        platform{files, time, video, dos, loader, environment, keyboard} {
    if (terminal.outputIsTerminal()) video.attachDisplay(&renderer);
    terminal.takeOver();
    terminal.giveBackOnFatalSignals();
  }
};

// The folder is settled before Parts begins, so a failure there leaves the terminal untouched.
HostSystem::HostSystem(const Environment& environment, const std::filesystem::path& interpreter)
    : parts_(std::make_unique<Parts>(locateMachine(environment, interpreter), environment)) {}

HostSystem::~HostSystem() { giveBack(); }

Platform& HostSystem::platform() { return parts_->platform; }

// The destructor calls this again after an explicit call; stopWatch then finds no thread to join
// and returns.
void HostSystem::giveBack() {
  if (!parts_) return;
  // The watcher reads the keyboard only while the terminal is the run's.
  parts_->keyboard.stopWatch();
  parts_->terminal.giveBack();
}

std::unique_ptr<HostSystem> HostSystem::start(const Environment& environment,
                                              const std::filesystem::path& interpreter, MachineSetupError& error) {
  // Only MachineSetupError becomes a null result; other exceptions reach the caller.
  try {
    return std::make_unique<HostSystem>(environment, interpreter);
  } catch (const MachineSetupError& failure) {
    error = failure;
    return nullptr;
  }
}

// Copies the strings up to the null that ends environ, so later changes to the process environment
// don't show in the result.
Environment processEnvironmentStrings() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace kavelo
