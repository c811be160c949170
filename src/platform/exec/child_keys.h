// SPDX-License-Identifier: MIT
#pragma once
// The keys while a command runs on the pseudo-terminal of the screen. The
// command gets them as the DOS console hands keys to a program inside the
// run, not as a Unix terminal would:
//
//   Ctrl+C (03h)  breaks the command off (SIGINT); ends a pause first
//   Ctrl+\ (1Ch)  breaks the command off (SIGQUIT); ends a pause first
//   Ctrl+S (13h)  pauses the command's output; while paused nothing more
//   Ctrl+P (10h)  printer echo on or off, every one of them; while paused
//                 it also ends the pause
//   any other     while paused: ends the pause and is swallowed; otherwise
//                 the command's input, in order
//
// None of the four reaches the command. A key that sends several bytes (an
// arrow: ESC [ A) arrives in one read: when its first byte ends a pause,
// the rest of that read is swallowed with it, but for Ctrl+C, Ctrl+\ and
// Ctrl+P, which still count.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavelo {

// What the keys make happen, in the order they were typed.
class CommandKeyActions {
 public:
  // Bytes for the command to read.
  virtual void input(std::string_view bytes) = 0;
  virtual void breakOff(int signal) = 0;
  virtual void pauseOutput() = 0;
  virtual void resumeOutput() = 0;
  virtual void togglePrinterEcho() = 0;

 protected:
  ~CommandKeyActions() = default;
};

class CommandKeys {
 public:
  // One read's worth of keys.
  void take(std::string_view keys, CommandKeyActions& actions);
  bool paused() const { return paused_; }
  // Ends a pause without a key: for a command that must be let go on to
  // its end.
  void endPause(CommandKeyActions& actions);

 private:
  enum class Key : std::uint8_t { Break, Quit, Pause, Echo, Other };
  static Key kindOf(char key);

  bool paused_ = false;
};

}  // namespace kavelo
