// SPDX-License-Identifier: MIT
#pragma once
// A real terminal for end-to-end tests: one tmux pane, which the test reads
// row by row and types into. Each pane has a tmux server of its own on a
// private socket, so tests running side by side (and a user's own tmux)
// never see each other's panes; the server and its socket go with the pane.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavelo::testing {

// Outside the class, so that it can be a default argument of its
// constructors.
struct PaneSize {
  int columns = 80;
  int rows = 25;
};

class TmuxPane {
 public:
  using Size = PaneSize;
  struct Cursor {
    bool visible = false;
    int row = -1;  // from 0
    int column = -1;
  };
  using Rows = std::vector<std::string>;
  enum class Colours : std::uint8_t { Dropped, Kept };

  // Whether tmux is installed; tests skip without it.
  static bool available();

  // /bin/sh with the prompt "$ ", as a user's terminal; waits up to 30 s
  // for its first prompt.
  explicit TmuxPane(Size size = {});
  // `command` run by /bin/sh. The pane stays after the command ends, so
  // what it printed can still be read.
  explicit TmuxPane(const std::string& command, Size size = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The server is up and, for the shell, its first prompt shows.
  bool ready() const { return ready_; }
  Size size() const { return size_; }

  // The terminal device of the pane, as the programs in it hold it.
  std::string terminalDevice() const;
  // The window made this size, as a user drags it.
  void resize(Size size);

  // The text typed as it is, then Enter.
  void typeLine(const std::string& line) const;
  // Keys by tmux's names for them ("x", "Enter", "C-c"); a text that names
  // no key is sent as its characters in one go.
  void press(const std::string& keys) const;

  // The pane's rows from the top, always size().rows of them, trailing
  // blanks dropped. With Colours::Kept each row is in tmux's own control
  // sequences for colours, and keeps its trailing blanks: they may have a
  // background of their own.
  Rows rows(Colours colours = Colours::Dropped) const;
  // One row (from 0) with its colour changes, from the default colours on;
  // the blanks after its last change are dropped.
  std::string rowWithColours(int row) const;
  Cursor cursor() const;

  // Whether the pane's own process (the shell) holds the terminal's front
  // before the limit passes: what it started has ended or gone to the
  // background. Keys typed before then may still reach a program that
  // has the terminal raw, unechoed and with Enter as a bare CR.
  bool waitForShellInFront(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Whether `text` shows somewhere in the pane before the limit passes.
  bool waitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // The rows once `ready` holds for them and they have stopped changing (a
  // screen still being drawn can satisfy `ready` too early); what the pane
  // shows when the limit passes otherwise.
  Rows rowsWhen(const std::function<bool(const Rows&)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(60),
                Colours colours = Colours::Dropped) const;
  // The same, once `text` shows somewhere in the pane.
  Rows rowsWhenShowing(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60),
                       Colours colours = Colours::Dropped) const;

 private:
  void start(const std::string& command);
  std::string tmux() const;

  Size size_;
  std::string server_;
  std::string socket_;
  bool ready_ = false;
};

// The rows as one text, a line each: for a failure's message.
std::string shown(const TmuxPane::Rows& rows);
bool anyRowHas(const TmuxPane::Rows& rows, const std::string& text);

}  // namespace kavelo::testing
