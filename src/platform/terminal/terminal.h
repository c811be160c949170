// SPDX-License-Identifier: MIT
#pragma once
// The host terminal of the process, taken over for the run and given back.
//
// Taken over: the keyboard side (standard input, when it is a terminal)
// delivers every key at once, without echo or line editing, and no key
// raises a signal (Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes 03h, 1Ah and
// 1Ch); flow control is off; the cursor is hidden. Given back: colours
// reset, the cursor visible at column 1 of the row where output continues
// (the row below the last line printed when the last line has ended), and
// the terminal settings found at the start.
//
// giveBack is idempotent and safe in a signal handler, so the terminal is
// given back however the process ends: its settings go back before it
// counts as given back, and a signal that comes in between puts them back
// all the same. Around a child program the terminal is handed back and
// taken again; settings the child changed are the ones given back at the
// end. A job-control stop gives it back for as long as the process is
// stopped, and the screen is drawn again once it goes on; continued after
// the screen's last drawing, the cursor is left where the shell left it.

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/last_keys.h"
#include "platform/video/terminal_screen.h"

namespace kavelo {

class Terminal final : public TerminalScreen {
 public:
  explicit Terminal(int inputFd = 0, int outputFd = 1);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool inputIsTerminal() const { return inputIsTerminal_; }
  bool outputIsTerminal() const { return outputIsTerminal_; }

  void takeOver();
  void giveBack() noexcept;
  // The end of the run: gives the terminal back with the keys of the last
  // instant (last_keys.h). `keysHeld` are the keys the run held and never
  // used; what was typed since the keyboard was last read is read here.
  // Their text is handed on to the shell as if typed now, where the system
  // lets a program do that (TIOCSTI), and dropped as a whole where not.
  // Gives the signal that a key typed last asks for, 0 for none.
  int giveBackWith(std::string_view keysHeld, HeldKeys held);
  // Around a child program.
  void handBack();
  void takeBack();

  // Gives the terminal back on every signal whose default ends the
  // process (SIGHUP, SIGINT, SIGTERM until the run takes those as a break;
  // SIGPIPE, SIGUSR1, SIGQUIT, SIGSEGV, ...), then lets the signal end the
  // process as it would have; a command under way is ended first (see
  // running_command.h). Signals that already have a handler, or are
  // ignored, are left alone.
  void giveBackOnFatalSignals();
  // A job-control stop (SIGTSTP) gives the terminal back before the
  // process stops; going on (SIGCONT) takes it again. After that, and
  // after a change of the window's size (SIGWINCH), the screen is to be
  // drawn whole again. Ignored signals stay ignored.
  void followJobControl();

  // For the signal handlers: the stop, the going on, a new window size.
  void suspend() noexcept;
  void resume() noexcept;
  void noteResize() noexcept { redrawWanted_.store(true); }

  TerminalSize size() const override;
  void send(std::string_view bytes) override;
  void noteOutputPoint(int row, int column) override;
  // Also where the run's modes are put back when someone changed them
  // while it was in the front (a shell that set its own after fg), where a
  // run brought to the front without a SIGCONT takes the terminal, and
  // where one continued in the background stops until fg.
  bool takeRedrawRequest() override {
    keepRunModes();
    if (!redrawWanted_.exchange(false)) return false;
    screenLost_.store(false);
    return true;
  }

 private:
  enum State : int { Free, Held, HandedBack, Suspended };

  void makeRaw() noexcept;
  void keepRunModes() noexcept;
  // Colours reset and the cursor shown: at the output point, coming from
  // Held, unless the screen was lost to the shell since.
  void sendRestoringText(int was) noexcept;
  // The settings found at the start, when the terminal has others of the
  // run's; keys not read by then are dropped with Input::Flushed.
  enum class Input { Kept, Flushed };
  void restoreSettings(Input input) noexcept;
  std::string readWaitingKeys() const;
  void handOnToShell(const std::string& keys) const;
  bool inForeground() const noexcept;
  // The signal handlers no longer reach this terminal.
  static void unguard(Terminal* terminal) noexcept;

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  // The settings to give back; two slots so that a signal never finds one
  // half written.
  termios saved_[2]{};
  std::atomic<int> savedSlot_{0};
  std::atomic<int> state_{Free};
  // The terminal has the run's settings (or a command's): the ones found
  // at the start are owed to it.
  std::atomic<bool> settingsOwed_{false};
  // Stopped and gone on without the whole screen drawn again: the terminal
  // shows the shell's lines since the stop.
  std::atomic<bool> screenLost_{false};
  std::atomic<int> outputRow_{0};
  std::atomic<int> outputColumn_{0};
  std::atomic<bool> redrawWanted_{false};
};

// Whether a terminal of type `term` (the TERM value; null when unset) moves
// the cursor as the screen needs. Without a terminal database the type's
// name decides: "dumb" and the few types known to have no cursor movement
// do not. An unset or empty TERM counts as able: every terminal in use
// today is, and a cleared environment should not lose the screen.
bool terminalCanAddressCursor(const char* term);

}  // namespace kavelo
