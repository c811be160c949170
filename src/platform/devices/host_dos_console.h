// SPDX-License-Identifier: MIT
#pragma once
// The DOS console devices over the host: standard input and output are the
// process's own, and standard output is the console when it is a terminal.
// Then every byte written to it goes onto the text screen as DOS's console
// driver puts it there: at the cursor of the page shown, in the attribute
// already in the cell, with CR, LF, BS, TAB and BEL acted on, a wrap after
// the last column and the whole screen scrolled at its bottom. Otherwise
// the bytes go to the host's standard output unchanged, one write per call,
// except that on a terminal (one that cannot move its cursor) the control
// bytes are shown as their glyphs (terminal_text.h).
//
// The standard printer is the file "prn" of the machine folder.
//
// The keyboard is the console's only while standard output is: with the
// output redirected the terminal's pending keys are left to whoever reads
// them (a pager, the shell).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/devices/dos_console.h"
#include "platform/devices/printer.h"
#include "platform/devices/terminal_text.h"
#include "platform/host/journal_stream.h"
#include "platform/video/video_bios.h"

namespace kavelo {

enum class OutputDevice : std::uint8_t { Detect, Console, Redirected };

struct HostStreams {
  int input = 0;
  int output = 1;
  // Detect: the console exactly when the output is a terminal.
  OutputDevice device = OutputDevice::Detect;
};

class HostDosConsole final : public DosConsole {
 public:
  HostDosConsole(VideoBios& screen, const std::filesystem::path& machineFolder, HostStreams streams = {});

  std::uint16_t deviceInformation(int handle) override;
  void writeOutput(std::string_view bytes) override;
  DosStatus writePrinter(std::uint8_t byte) override;
  void ringBell() override;
  void discardTypeAhead() override;
  std::uint8_t awaitFreshKey() override;
  void idle() override;
  bool outputLost() const override { return outputLost_; }

  // Everything a child program writes into fd until it closes it, shown as
  // if the child had written it to standard output itself.
  void relayOutput(int fd);

  bool outputIsConsole() const { return outputIsConsole_; }

 private:
  void writeToScreen(std::string_view bytes);
  void writeToHost(std::string_view bytes);
  bool readKeyByte(std::uint8_t& byte);

  VideoBios& screen_;
  HostPrinter printer_;
  HostStreams streams_;
  bool outputIsConsole_;
  ControlBytes controls_;
  GlyphSet glyphs_;
  JournalLines journal_;
  bool inputIsTerminal_;
  bool outputLost_ = false;
};

}  // namespace kavelo
