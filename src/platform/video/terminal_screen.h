// SPDX-License-Identifier: MIT
#pragma once
// The terminal as the renderer draws on it: its size, the bytes sent to it,
// and where output continues.

#include <string_view>

namespace kavelo {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  bool operator==(const TerminalSize&) const = default;
};

// The terminal the renderer draws on.
class TerminalScreen {
 public:
  virtual ~TerminalScreen() = default;
  // 0 rows or columns when the terminal does not tell.
  virtual TerminalSize size() const = 0;
  virtual void send(std::string_view bytes) = 0;
  // Where output continues, as a 1-based terminal row and column (the
  // column may lie beyond the last one): the terminal is left there.
  virtual void noteOutputPoint(int row, int column) = 0;
  // True once after the terminal may have stopped showing what was drawn
  // (its window was resized, or the process was stopped and went on): the
  // whole screen is to be drawn again.
  virtual bool takeRedrawRequest() { return false; }
};

// Used when a terminal gives no size.
inline constexpr TerminalSize assumedTerminalSize{24, 80};

}  // namespace kavelo
