// SPDX-License-Identifier: MIT
// The keys while a command runs on the screen, read by read: what reaches
// the command, what breaks it off, pauses its output and switches the
// printer echo.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/exec/child_keys.h"

namespace kavelo::testing {
namespace {

// Notes every action as a word: "in:abc", "INT", "QUIT", "pause", "resume",
// "echo".
class RecordingActions final : public CommandKeyActions {
 public:
  std::vector<std::string> done;

  // Copies the bytes, since a view need not outlive the call.
  void input(std::string_view bytes) override { done.push_back("in:" + std::string(bytes)); }
  // A signal other than these two is noted as ?, which no case expects.
  void breakOff(int signal) override { done.emplace_back(signal == SIGINT ? "INT" : signal == SIGQUIT ? "QUIT" : "?"); }
  void pauseOutput() override { done.emplace_back("pause"); }
  void resumeOutput() override { done.emplace_back("resume"); }
  void togglePrinterEcho() override { done.emplace_back("echo"); }
};

using Words = std::vector<std::string>;

// Each string of reads is handed over as one read, because the limits of a read matter: the three
// bytes of an arrow key end a pause together, and plain keys after the one that ends it are
// swallowed if they come in the same read.
TEST(CommandKeys, EachReadIsTakenAsTheDosConsoleHandsKeysToAProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Words done;
  };
  // Some strings are split, as in "\x03" "cd", because a hex escape takes in every hex digit that
  // follows. With two Ctrl+P in one read while paused, the first switches the echo and ends the
  // pause and the second only switches: echo, resume, echo.
  const std::vector<Case> cases = {
      {"plain keys are the command's", {"abc\r", "\x1b[A"}, {"in:abc\r", "in:\x1b[A"}},
      {"Ctrl+C breaks off, keys around it still count", {"ab\x03" "cd"}, {"in:ab", "INT", "in:cd"}},
      {"Ctrl+\\ quits", {"\x1c"}, {"QUIT"}},
      {"Ctrl+Z is a key", {"\x1a"}, {"in:\x1a"}},
      {"Ctrl+Q is a key", {"\x11"}, {"in:\x11"}},
      {"every Ctrl+P of a read counts", {"\x10\x10\x10"}, {"echo", "echo", "echo"}},
      {"Ctrl+P between keys", {"a\x10" "b"}, {"in:a", "echo", "in:b"}},
      {"Ctrl+S pauses, the next key goes on and is swallowed", {"x\x13", " ", "y"},
       {"in:x", "pause", "resume", "in:y"}},
      {"Ctrl+S again keeps the pause", {"\x13", "\x13", "\x13q"}, {"pause", "resume"}},
      {"an arrow ends a pause as one key", {"\x13", "\x1b[A", "z"}, {"pause", "resume", "in:z"}},
      {"the rest of the read that ends a pause goes with it", {"\x13", "ab\r"}, {"pause", "resume"}},
      {"but Ctrl+P in it still counts", {"\x13", "a\x10"}, {"pause", "resume", "echo"}},
      {"and so does Ctrl+C", {"\x13", "a\x03"}, {"pause", "resume", "INT"}},
      {"Ctrl+P while paused switches the echo and goes on", {"\x13", "\x10\x10"},
       {"pause", "echo", "resume", "echo"}},
      {"Ctrl+C while paused lets the command go on to end", {"\x13", "\x03"}, {"pause", "resume", "INT"}},
      {"Ctrl+\\ while paused too", {"\x13\x1c"}, {"pause", "resume", "QUIT"}},
      {"a pause and its end in one read", {"\x13 k"}, {"pause", "resume"}},
  };
  for (const Case& c : cases) {
    // New for each case, as a pause is kept from one read to the next.
    CommandKeys keys;
    RecordingActions actions;
    for (const std::string& read : c.reads) keys.take(read, actions);
    EXPECT_EQ(actions.done, c.done) << c.name;
  }
}

TEST(CommandKeys, PauseEndedWithoutAKeyIsOverAndNextKeysAreTheCommands) {
  CommandKeys keys;
  RecordingActions actions;
  keys.take("\x13", actions);
  ASSERT_TRUE(keys.paused());
  keys.endPause(actions);
  // The second call finds no pause and must not resume the output again.
  keys.endPause(actions);
  EXPECT_FALSE(keys.paused());
  // The pause is over already, so this key reaches the command and is not swallowed as the one
  // that ends it.
  keys.take("a", actions);
  EXPECT_EQ(actions.done, (Words{"pause", "resume", "in:a"}));
}

}  // namespace
}  // namespace kavelo::testing
