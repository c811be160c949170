#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/host_write.h"

namespace kavelo {
namespace {

// The terminal that a fatal signal gives back; the process has one.
std::atomic<Terminal*> guardedTerminal{nullptr};

void onFatalSignal(int signal) {
  Terminal* terminal = guardedTerminal.load();
  if (terminal != nullptr) terminal->giveBack();
  // The handler was reset to the default on entry; the signal raised here
  // is delivered with it as soon as the handler returns.
  ::raise(signal);
}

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
  Terminal* self = this;
  guardedTerminal.compare_exchange_strong(self, nullptr);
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

void Terminal::makeRaw() {
  if (!inputIsTerminal_) return;
  termios raw = saved_[savedSlot_.load()];
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(inputFd_, TCSANOW, &raw);
}

void Terminal::giveBack() noexcept {
  const int was = state_.exchange(Free);
  if (was == Free) return;
  if (outputIsTerminal_) {
    SignalSafeText text;
    // CAN ends a control sequence that an interrupted write left open.
    text.append("\x18\x1b[0m");
    const int row = outputRow_.load();
    if (was == Held && row > 0) {
      text.append("\x1b[r\x1b[");
      text.appendNumber(row);
      text.append(";1H");
      if (outputColumn_.load() > 1) text.append("\n");
    }
    text.append("\x1b[?25h");
    writeFully(outputFd_, std::string_view(text.data(), text.size()));
  }
  if (inputIsTerminal_) ::tcsetattr(inputFd_, TCSANOW, &saved_[savedSlot_.load()]);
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

void Terminal::giveBackOnFatalSignals() {
  guardedTerminal.store(this);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // A signal ignored, or one the run already handles in its own way, is
    // left as it is.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

TerminalSize Terminal::size() const {
  winsize window{};
  if (outputIsTerminal_ && ::ioctl(outputFd_, TIOCGWINSZ, &window) == 0) return {window.ws_row, window.ws_col};
  if (inputIsTerminal_ && ::ioctl(inputFd_, TIOCGWINSZ, &window) == 0) return {window.ws_row, window.ws_col};
  return {};
}

void Terminal::send(std::string_view bytes) { writeFully(outputFd_, bytes); }

void Terminal::noteOutputPoint(int row, int column) {
  outputRow_.store(row);
  outputColumn_.store(column);
}

}  // namespace kavelo
