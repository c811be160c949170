// SPDX-License-Identifier: MIT
#include "platform/terminal/terminal.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/host_write.h"

namespace kavelo {
namespace {

// A small buffer filled without the library, for the signal path.
class SignalSafeText {
 public:
  void append(const char* text) {
    while (*text != '\0' && length_ < sizeof(bytes_)) bytes_[length_++] = *text++;
  }
  void appendNumber(int value) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 11);
    while (count > 0 && length_ < sizeof(bytes_)) bytes_[length_++] = digits[--count];
  }
  const char* data() const { return bytes_; }
  std::size_t size() const { return length_; }

 private:
  char bytes_[96];
  std::size_t length_ = 0;
};

}  // namespace

Terminal::Terminal(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(::isatty(inputFd) == 1),
      outputIsTerminal_(::isatty(outputFd) == 1) {}

Terminal::~Terminal() {
  giveBack();
  unguard(this);
}

void Terminal::takeOver() {
  if (state_.load() != Free) return;
  if (inputIsTerminal_) {
    if (::tcgetattr(inputFd_, &saved_[0]) != 0) inputIsTerminal_ = false;
    savedSlot_.store(0);
  }
  state_.store(Held);
  makeRaw();
  if (outputIsTerminal_) send("\x1b[?25l");
}

void Terminal::makeRaw() noexcept {
  if (!inputIsTerminal_) return;
  termios raw = saved_[savedSlot_.load()];
  // Owed before they change: a signal at any moment after finds them owed.
  settingsOwed_.store(true);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(inputFd_, TCSANOW, &raw);
}

void Terminal::giveBack() noexcept {
  const int was = state_.exchange(Free);
  // Stopped, the terminal was given back already, and the shell has had it
  // since.
  if (was == Held || was == HandedBack) sendRestoringText(was);
  // Whatever the state said: a signal that cut into an earlier giving back
  // finds the settings still owed.
  restoreSettings(Input::Flushed);
}

int Terminal::giveBackWith(std::string_view keysHeld, HeldKeys held) {
  const bool keysOurs = state_.load() == Held && inputIsTerminal_ && inForeground();
  const LastKeys keys = sortLastKeys(keysHeld, held, keysOurs ? readWaitingKeys() : std::string());
  giveBack();
  if (!keysOurs) return 0;
  handOnToShell(keys.handedOn);
  return keys.signal;
}

std::string Terminal::readWaitingKeys() const {
  std::string keys;
  char chunk[256];
  for (int waiting = 0; keys.size() < 4096 && ::ioctl(inputFd_, FIONREAD, &waiting) == 0 && waiting > 0;) {
    const ssize_t got = ::read(inputFd_, chunk, std::min<std::size_t>(sizeof chunk, static_cast<std::size_t>(waiting)));
    if (got <= 0) break;
    keys.append(chunk, static_cast<std::size_t>(got));
  }
  return keys;
}

// As typed now, through the settings given back: Enter is the shell's line
// end, and the echo shows the text where the shell's output goes on. The
// first refusal drops the rest.
void Terminal::handOnToShell(const std::string& keys) const {
  for (const char key : keys) {
    if (::ioctl(inputFd_, TIOCSTI, &key) != 0) return;
  }
}

void Terminal::sendRestoringText(int was) noexcept {
  if (!outputIsTerminal_) return;
  SignalSafeText text;
  // CAN ends a control sequence that an interrupted write left open.
  text.append("\x18\x1b[0m");
  const int row = outputRow_.load();
  if (was == Held && row > 0 && !screenLost_.load()) {
    text.append("\x1b[r\x1b[");
    text.appendNumber(row);
    text.append(";1H");
    if (outputColumn_.load() > 1) text.append("\n");
  }
  text.append("\x1b[?25h");
  // A terminal that nobody reads must not hold up the end.
  writeBriefly(outputFd_, std::string_view(text.data(), text.size()));
}

void Terminal::restoreSettings(Input input) noexcept {
  if (!inputIsTerminal_ || !settingsOwed_.load()) return;
  // A signal sent to the whole job may let the shell above a script take
  // the terminal before this process gets here: the settings go back all
  // the same, rather than the process stopping for SIGTTOU with the
  // terminal raw.
  sigset_t quiet;
  sigset_t before;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &quiet, &before);
  // Keys the run did not read would reach the shell as raw bytes.
  if (input == Input::Flushed) ::tcflush(inputFd_, TCIFLUSH);
  ::tcsetattr(inputFd_, TCSANOW, &saved_[savedSlot_.load()]);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Put back twice by a signal that came in between does no harm.
  settingsOwed_.store(false);
}

void Terminal::suspend() noexcept {
  int expected = Held;
  if (!state_.compare_exchange_strong(expected, Suspended)) return;
  sendRestoringText(Held);
  restoreSettings(Input::Kept);
  // The shell draws on the terminal until the run has it again.
  screenLost_.store(true);
}

void Terminal::resume() noexcept {
  redrawWanted_.store(true);
  const int now = state_.load();
  if (now != Held && now != Suspended) return;
  // Continued in the background, the terminal is the shell's: taking it
  // would stop the process again. It is taken when it comes to the front.
  if (!inForeground()) return;
  state_.store(Held);
  makeRaw();
  // CAN: the stop may have cut a control sequence short.
  if (outputIsTerminal_) writeBriefly(outputFd_, "\x18\x1b[?25l");
}

void Terminal::keepRunModes() noexcept {
  int now = state_.load();
  if (now == Suspended && !inForeground()) {
    // Continued in the background, the run waits before it draws, as any
    // job that wants its terminal does: stopped until fg, which draws the
    // whole screen.
    ::raise(SIGTTOU);
    now = state_.load();
  }
  if (now == Suspended && inForeground()) {
    resume();
    return;
  }
  if (!inputIsTerminal_) return;
  if (now != Held || !inForeground()) return;
  termios modes{};
  if (::tcgetattr(inputFd_, &modes) != 0) return;
  const bool cooked = (modes.c_lflag & static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN)) != 0 ||
                      (modes.c_iflag & static_cast<tcflag_t>(IXON | ICRNL)) != 0;
  if (cooked) makeRaw();
}

bool Terminal::inForeground() const noexcept {
  const int fd = inputIsTerminal_ ? inputFd_ : outputFd_;
  return ::tcgetpgrp(fd) == ::getpgrp();
}

void Terminal::handBack() {
  int expected = Held;
  if (!state_.compare_exchange_strong(expected, HandedBack)) return;
  if (inputIsTerminal_) ::tcsetattr(inputFd_, TCSANOW, &saved_[savedSlot_.load()]);
  if (outputIsTerminal_) send("\x1b[0m\x1b[?25h");
}

void Terminal::takeBack() {
  if (state_.load() != HandedBack) return;
  if (inputIsTerminal_) {
    // What the child left is what the user gets back at the end.
    const int other = 1 - savedSlot_.load();
    if (::tcgetattr(inputFd_, &saved_[other]) == 0) savedSlot_.store(other);
  }
  state_.store(Held);
  makeRaw();
  if (outputIsTerminal_) send("\x1b[?25l");
}

TerminalSize Terminal::size() const {
  winsize window{};
  if (outputIsTerminal_ && ::ioctl(outputFd_, TIOCGWINSZ, &window) == 0) return {window.ws_row, window.ws_col};
  if (inputIsTerminal_ && ::ioctl(inputFd_, TIOCGWINSZ, &window) == 0) return {window.ws_row, window.ws_col};
  return {};
}

void Terminal::send(std::string_view bytes) {
  // Continued in the background, the run draws nothing over the shell's
  // terminal; the whole screen comes back when it is taken again.
  if (state_.load() == Suspended) return;
  writeFully(outputFd_, bytes);
}

void Terminal::noteOutputPoint(int row, int column) {
  outputRow_.store(row);
  outputColumn_.store(column);
}

bool terminalCanAddressCursor(const char* term) {
  if (term == nullptr || *term == '\0') return true;
  // The terminal database's types without cursor addressing: the dumb
  // terminal, the unknown one, and printing terminals.
  constexpr const char* withoutCursor[] = {"dumb", "unknown", "lpr", "printer", "glasstty", "tty33", "tty37", "tty43"};
  for (const char* name : withoutCursor) {
    if (::strcmp(term, name) == 0) return false;
  }
  return true;
}

}  // namespace kavelo
