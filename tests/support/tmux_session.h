#pragma once
// A program run in a real terminal: a tmux server of its own (private
// socket), one 80x25 pane running a shell command, which the test reads
// row by row and types into. The server goes when this does.

#include <functional>
#include <string>
#include <vector>

namespace kavelo::testing {

class TmuxSession {
 public:
  static bool available();

  // `command` is run by /bin/sh in the pane; the pane stays after it ends.
  explicit TmuxSession(const std::string& command, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane's rows as text, trailing blanks dropped: row 1 is [0].
  std::vector<std::string> rows() const;
  using Rows = std::vector<std::string>;
  // The rows once `ready` holds for them and the pane stopped changing;
  // what it shows when the wait is over otherwise.
  Rows rowsWhen(const std::function<bool(const Rows&)>& ready, int waitSeconds = 60) const;
  // The same, once `text` shows somewhere on the pane.
  Rows rowsWhenShowing(const std::string& text, int waitSeconds = 60) const;
  // Keys typed in the pane, in tmux's send-keys words ("ja", "Enter").
  void type(const std::vector<std::string>& keys) const;

 private:
  std::string tmux() const;
  std::string server_;
  std::string socket_;
};

// A text quoted for /bin/sh.
std::string shellQuoted(const std::string& text);

}  // namespace kavelo::testing
