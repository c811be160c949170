// SPDX-License-Identifier: MIT
#pragma once
// Stand-ins for the host's clock, console devices and program loader, and a
// platform made of them, for tests of the run without a host.

#include <deque>
#include <string>
#include <vector>

#include "platform/clock/time_of_day.h"
#include "platform/devices/dos_console.h"
#include "platform/exec/program_loader.h"
#include "platform/files/dos_files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/platform.h"
#include "platform/video/video_memory.h"
#include "support/fake_dos_files.h"

namespace kavelo::testing {

// Gives the readings in order (in hundredths since midnight), then repeats
// the last one.
class ScriptedTime : public TimeOfDay {
 public:
  std::deque<std::uint32_t> hundredths;

  DosTime systemTime() override {
    std::uint32_t t = hundredths.empty() ? 0 : hundredths.front();
    if (hundredths.size() > 1) hundredths.pop_front();
    return DosTime{static_cast<std::uint8_t>(t / 360000), static_cast<std::uint8_t>(t / 6000 % 60),
                   static_cast<std::uint8_t>(t / 100 % 60), static_cast<std::uint8_t>(t % 100)};
  }
};

// Standard output redirected to a buffer; keys never come.
class RecordingDosConsole : public DosConsole {
 public:
  std::string output;
  int outputCalls = 0;
  std::string printer;
  int printerFailsAfter = -1;  // bytes the printer takes before it fails; -1 never
  int bells = 0;
  int keyWaits = 0;
  std::uint8_t freshKey = 'x';  // the key the prompt gets
  int typeAheadDiscards = 0;
  int idles = 0;
  std::uint16_t stdinInformation = 0;   // a file
  std::uint16_t stdoutInformation = 0;  // a file
  bool lost = false;                    // a write of the output has failed

  std::uint16_t deviceInformation(int handle) override {
    return handle == 0 ? stdinInformation : stdoutInformation;
  }
  void writeOutput(std::string_view bytes) override {
    output += bytes;
    ++outputCalls;
  }
  DosStatus writePrinter(std::uint8_t byte) override {
    if (printerFailsAfter >= 0 && static_cast<int>(printer.size()) >= printerFailsAfter) {
      return DosStatus::criticalError(CriticalError::OutOfPaper, DeviceKind::Character);
    }
    printer += static_cast<char>(byte);
    return DosStatus::success();
  }
  void ringBell() override { ++bells; }
  void discardTypeAhead() override { ++typeAheadDiscards; }
  std::uint8_t awaitFreshKey() override {
    ++keyWaits;
    return freshKey;
  }
  void idle() override { ++idles; }
  bool outputLost() const override { return lost; }
};

// A printer echo for a loader to switch and print through.
class RecordingPrinterEcho final : public PrinterEcho {
 public:
  bool on = false;
  std::string printed;
  bool printing = true;  // false: the printer fails

  bool printerEcho() const override { return on; }
  void togglePrinterEcho() override { on = !on; }
  bool printShown(std::string_view bytes) override {
    if (printing) printed += bytes;
    return printing;
  }
};

// Records each command it is asked to run and gives the result set for it.
class RecordingLoader : public ProgramLoader {
 public:
  struct Call {
    std::string program;
    std::string tail;
  };
  std::vector<Call> calls;
  ExecResult result;

  ExecResult loadAndExecute(std::string_view programPath, std::string_view commandTail, const Environment&,
                            PrinterEcho&) override {
    calls.push_back({std::string(programPath), std::string(commandTail)});
    return result;
  }
};

// Records how the run watches the keyboard; keys never come.
class FakeKeyboard : public Keyboard {
 public:
  KeyRequests* requests = nullptr;  // while watching
  int starts = 0;
  int typeAheadDiscards = 0;

  void startWatch(KeyRequests& watcher) override {
    if (requests != nullptr) return;
    requests = &watcher;
    ++starts;
  }
  void stopWatch() override {
    if (requests == nullptr) return;
    requests = nullptr;
  }
  bool watching() const override { return requests != nullptr; }
  void discardTypeAhead() override { ++typeAheadDiscards; }
};

struct FakePlatform {
  FakeDosFiles files;
  ScriptedTime time;
  VideoMemory video;
  RecordingDosConsole dos;
  RecordingLoader loader;
  FakeKeyboard keyboard;
  Platform platform{files, time, video, dos, loader, {}, keyboard};
};

}  // namespace kavelo::testing
