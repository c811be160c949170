// SPDX-License-Identifier: MIT
#pragma once
// A Console over a plain memory image and a DOS console that only records.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/video/video_memory.h"
#include "support/fakes.h"
#include "support/run_errors.h"
#include "system/runtime_error.h"

namespace kavelo::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(VideoSetup setup = {}) : video(setup), console(video, dos) {}

  // The run's start: the console opened and the screen cleared.
  void startRun() {
    console.openConsole();
    console.clearScreen();
  }
  // Row and column counted from 1, as the run counts them.
  ScreenCell at(int row, int column) const { return video.cell(row - 1, column - 1); }
  std::string row(int number) const { return video.rowText(number - 1); }
  // The text of a row without the blanks at its end.
  std::string trimmedRow(int number) const {
    std::string text = row(number);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // The 1-based position where output continues.
  std::pair<int, int> outputPoint() const {
    const CursorReading word = video.cursorWord();
    return {word.row + 1, word.column + 1};
  }
  std::pair<int, int> hardwareCursor() const {
    const CursorReading cursor = video.hardwareCursor();
    return {cursor.row + 1, cursor.column + 1};
  }
  // Numbers the viewport rows 1 to 24 and leaves the print position at the
  // end of row 24, so that the next end of line scrolls.
  void numberRows() {
    for (int r = 1; r <= 23; ++r) console.printLine(std::to_string(r));
    console.printText("24");
  }
  // What a command wrote on the last screen row, which the run never prints on.
  void markLastRow(std::string_view text = "last row") {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t at = (24 * 80 + i) * 2;
      video.textMemory()[at] = static_cast<std::uint8_t>(text[i]);
      video.textMemory()[at + 1] = 0x4F;
    }
  }

  VideoMemory video;
  RecordingDosConsole dos;
  Console console;
};

}  // namespace kavelo::testing
