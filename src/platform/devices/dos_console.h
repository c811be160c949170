// SPDX-License-Identifier: MIT
#pragma once
// The DOS console devices of the process: standard input and output (handles
// 0 and 1), the standard printer (handle 4) and the bell.
//
// Standard output is the console when it is a terminal: bytes written to it
// then go onto the text screen at the BIOS cursor, as DOS's console driver
// writes them (CR, LF, BS, TAB, BEL, wrap at the last column, scrolling the
// whole screen). Otherwise they go to the redirected host output unchanged.

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_status.h"

namespace kavelo {

class DosConsole {
 public:
  virtual ~DosConsole() = default;

  // IOCTL Get Device Information for handle 0 or 1.
  virtual std::uint16_t deviceInformation(int handle) = 0;
  // INT 21h function 40h/06h on standard output; the result is not examined.
  virtual void writeOutput(std::string_view bytes) = 0;
  // INT 21h function 40h on handle 4, one byte.
  virtual DosStatus writePrinter(std::uint8_t byte) = 0;
  // INT 21h function 06h with DL = 07h on the console.
  virtual void ringBell() = 0;
  // INT 21h function 0Ch, AL = 00h: the type-ahead is discarded.
  virtual void discardTypeAhead() = 0;
  // INT 21h function 0Ch, AL = 07h: type-ahead discarded, then one fresh
  // key awaited without echo. Gives the key's first byte (AL), 0 when the
  // wait ended without one.
  virtual std::uint8_t awaitFreshKey() = 0;
  // The run waits with nothing to do (a pause), as DOS's idle call tells:
  // the console may bring its screen up to date meanwhile.
  virtual void idle() {}
  // Whether a write to standard output has failed (a full disk, a pipe
  // whose reader has gone): then what the run reported did not all arrive.
  virtual bool outputLost() const { return false; }
};

}  // namespace kavelo
