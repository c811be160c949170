// SPDX-License-Identifier: MIT
#pragma once
// The command's side of the screen while it runs: its output onto the
// screen (and the printer while the echo is on) and, on its
// pseudo-terminal, the user's keys to it as child_keys.h has them.

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "platform/exec/child_keys.h"
#include "platform/exec/child_wait.h"
#include "platform/exec/program_loader.h"

namespace kavelo {

class ConsoleOfCommand final : public CommandKeyActions {
 public:
  // Where the command's output is shown: the loader's OutputSink.
  using OutputSink = std::function<void(std::string_view bytes)>;

  // `channel` is the master of the pseudo-terminal `slaveName`; without a
  // name, it is a pipe the output comes through, and the keys are the
  // command's own.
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
  // The signal of the first key that broke the command off, 0 for none.
  int breakKeySignal() const { return breakKeySignal_; }

  void input(std::string_view bytes) override;
  // To the terminal's foreground group, as a terminal's own Ctrl+C would.
  void breakOff(int signal) override;
  // The output is held in the terminal itself: the command stops at its
  // next write, whatever it is, until the pause ends.
  void pauseOutput() override;
  void resumeOutput() override;
  void togglePrinterEcho() override { echo_.togglePrinterEcho(); }

 private:
  void flowOfOutput(int action) const;
  void show(std::string_view bytes);
  // False once the keyboard is gone (its terminal hung up). `events` are
  // what the poll found on it.
  bool takeKeys(short events);

  int channel_;
  const char* slaveName_;
  pid_t child_;
  KeyboardHandover keyboard_;
  const OutputSink& showOutput_;
  PrinterEcho& echo_;
  CommandKeys keys_;
  PrinterOutcome printer_ = PrinterOutcome::Fine;
  int breakKeySignal_ = 0;
};

}  // namespace kavelo
