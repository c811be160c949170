// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal for tests: the program's side (a terminal device) and
// the side of the terminal window, which reads what is drawn and types.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace kavelo::testing {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    window_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (window_ < 0 || ::grantpt(window_) != 0 || ::unlockpt(window_) != 0) return;
    const char* name = ::ptsname(window_);
    if (name != nullptr) device_ = ::open(name, O_RDWR | O_NOCTTY);
    if (name != nullptr) deviceName_ = name;
  }
  ~PseudoTerminal() {
    if (device_ >= 0) ::close(device_);
    if (window_ >= 0) ::close(window_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return device_ >= 0; }
  // The terminal device the program holds as its standard input and output.
  int device() const { return device_; }
  // Its name, for a process that makes it its controlling terminal.
  const std::string& deviceName() const { return deviceName_; }

  void setSize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(window_, TIOCSWINSZ, &size);
  }
  termios settings() const {
    termios now{};
    ::tcgetattr(device_, &now);
    return now;
  }
  // Keys typed on the terminal.
  void type(std::string_view keys) const {
    if (::write(window_, keys.data(), keys.size()) < 0) return;
  }
  // Everything drawn so far; waits a little for it to arrive.
  std::string drawn() const {
    std::string bytes;
    char chunk[4096];
    pollfd ready{window_, POLLIN, 0};
    while (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = ::read(window_, chunk, sizeof(chunk));
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Whether the program's side has input waiting.
  bool inputWaiting() const {
    pollfd ready{device_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
  }

 private:
  int window_ = -1;
  int device_ = -1;
  std::string deviceName_;
};

}  // namespace kavelo::testing
