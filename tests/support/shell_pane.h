#pragma once
// A real terminal with a shell in it, for runs started as a user starts
// them: a tmux server of its own on a private socket, one 80 x 25 pane
// running /bin/sh with the prompt "$ ". The server goes with the pane.

#include <chrono>
#include <string>
#include <vector>

namespace kavelo::testing {

class ShellPane {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  ShellPane();
  ~ShellPane();
  ShellPane(const ShellPane&) = delete;
  ShellPane& operator=(const ShellPane&) = delete;

  static bool installed();
  // The shell has shown its first prompt.
  bool ready() const { return ready_; }

  // The text typed into the pane as it is, then Enter.
  void typeLine(const std::string& line) const;
  // One key, by tmux's name for it ("x", "Enter", "Space").
  void pressKey(const std::string& key) const;

  // The rows of the pane as text, without trailing blanks.
  std::vector<std::string> text() const;
  // One row (counted from 0) with the colour changes tmux sees in it, from
  // the default colours on.
  std::string rowWithColours(int row) const;

  struct Cursor {
    bool visible = false;
    int row = -1;  // from 0
    int column = -1;
  };
  Cursor cursor() const;

  // Whether `text` shows somewhere in the pane before the limit passes.
  bool waitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  std::string tmux() const;

  std::string server_;
  std::string socket_;
  bool ready_ = false;
};

}  // namespace kavelo::testing
