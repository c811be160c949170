// SPDX-License-Identifier: MIT
#include "support/tmux_pane.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "support/child_processes.h"
#include "support/shell_command.h"
#include "support/wait_until.h"

namespace kavelo::testing {

namespace {

// The process id keeps test programs running side by side apart, and the counter keeps the panes
// of one program apart: process 4711 gets kavelo-test-4711-0, then kavelo-test-4711-1.
std::string uniqueServerName() {
  static std::atomic<int> made{0};
  return "kavelo-test-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
}

bool shows(const TmuxPane::Rows& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

bool TmuxPane::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(Size size) : size_(size), server_(uniqueServerName()) {
  start("PS1='$ ' exec /bin/sh");
  // The prompt is waited for only if start() found a server; otherwise a failed start would also
  // cost the whole time limit.
  ready_ = ready_ && waitForText("$");
}

TmuxPane::TmuxPane(const std::string& command, Size size) : size_(size), server_(uniqueServerName()) {
  // Without the sleep the pane, and what it shows, would close with the
  // command.
  start(command + "; exec sleep 600");
}

// Starts the server with one detached session, then asks it for its socket path. The order
// matters, as the answer doubles as the proof that the server is up.
void TmuxPane::start(const std::string& command) {
  outputOf(tmux() + " new-session -d -x " + std::to_string(size_.columns) + " -y " + std::to_string(size_.rows) +
           " " + shellQuoted(command) + " 2>&1");
  // Errors are thrown away here so that a failure leaves the text empty; an error message kept in
  // it would be taken for a path, and ready_ would turn true.
  socket_ = outputOf(tmux() + " display-message -p '#{socket_path}' 2>/dev/null");
  while (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
  ready_ = !socket_.empty();
}

TmuxPane::~TmuxPane() {
  outputOf(tmux() + " kill-server 2>&1");
  // The server leaves its socket behind when it goes.
  if (!socket_.empty()) ::unlink(socket_.c_str());
}

// No configuration of the user's, and UTF-8 whatever the locale says.
std::string TmuxPane::tmux() const { return "tmux -u -f /dev/null -L " + server_; }

std::string TmuxPane::terminalDevice() const {
  std::string device = outputOf(tmux() + " display-message -p -t 0 '#{pane_tty}' 2>/dev/null");
  while (!device.empty() && device.back() == '\n') device.pop_back();
  return device;
}

void TmuxPane::resize(Size size) {
  outputOf(tmux() + " resize-window -x " + std::to_string(size.columns) + " -y " + std::to_string(size.rows) +
           " 2>&1");
  // rows() cuts and pads to size_, so it has to follow the window.
  size_ = size;
}

void TmuxPane::typeLine(const std::string& line) const {
  // With -l tmux takes the text literally, so a line reading "Enter" is typed as five letters. The
  // real Enter needs the second call, which goes without -l.
  outputOf(tmux() + " send-keys -t 0 -l " + shellQuoted(line) + " 2>&1");
  press("Enter");
}

void TmuxPane::press(const std::string& keys) const {
  outputOf(tmux() + " send-keys -t 0 " + shellQuoted(keys) + " 2>&1");
}

TmuxPane::Rows TmuxPane::rows(Colours colours) const {
  // -e keeps the colour sequences and -N the trailing blanks.
  const std::string flags = colours == Colours::Kept ? " -e -N" : "";
  std::istringstream captured(outputOf(tmux() + " capture-pane -p" + flags + " -t 0 2>/dev/null"));
  Rows lines;
  std::string line;
  while (static_cast<int>(lines.size()) < size_.rows && std::getline(captured, line)) {
    // On a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased as it should be.
    if (colours == Colours::Dropped) line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  // Pads a short or failed capture with empty rows, so callers may index any row below size().rows
  // without a check.
  lines.resize(static_cast<std::size_t>(size_.rows));
  return lines;
}

std::string TmuxPane::rowWithColours(int row) const {
  std::string captured = outputOf(tmux() + " capture-pane -p -e -t 0 -S " + std::to_string(row) + " -E " +
                                  std::to_string(row) + " 2>&1");
  // Only the line end is taken off; colour sequences at the end of the row stay.
  if (!captured.empty() && captured.back() == '\n') captured.pop_back();
  return captured;
}

TmuxPane::Cursor TmuxPane::cursor() const {
  std::istringstream shown(
      outputOf(tmux() + " display-message -p -t 0 '#{cursor_flag} #{cursor_y} #{cursor_x}' 2>&1"));
  int flag = 0;
  Cursor at;
  // An answer of "1 4 2" gives a visible cursor at row 4, column 2. If the text does not begin
  // with a number, as with an error message, nothing is stored and the cursor stays hidden at -1,
  // -1.
  if (shown >> flag >> at.row >> at.column) at.visible = flag == 1;
  return at;
}

bool TmuxPane::waitForShellInFront(std::chrono::milliseconds limit) const {
  std::string pid = outputOf(tmux() + " display-message -p -t 0 '#{pane_pid}' 2>/dev/null");
  pid = pid.substr(0, pid.find('\n'));
  return waitUntil(
      [&] {
        const std::optional<ProcessStat> shell = processStat(pid);
        // The shell is in front when its own process group is the terminal's foreground group.
        // While a job it started holds the terminal the two differ, and a process that cannot be
        // looked up counts as not in front.
        return shell && shell->group == shell->terminalFront;
      },
      limit);
}

bool TmuxPane::waitForText(const std::string& text, std::chrono::milliseconds limit) const {
  return waitUntil([&] { return shows(rows(), text); }, limit);
}

TmuxPane::Rows TmuxPane::rowsWhen(const std::function<bool(const Rows&)>& ready, std::chrono::milliseconds limit,
                                  Colours colours) const {
  Rows previous;
  Rows now;
  // Unchanged over a tenth of a second counts as drawn.
  waitUntil(
      [&] {
        // Moves the last look into previous and takes a new one. With looks A, B, B, where ready
        // holds for B, the second B ends the wait.
        previous = std::exchange(now, rows(colours));
        return ready(now) && now == previous;
      },
      limit, std::chrono::milliseconds(100));
  // Also reached when the limit passes, so callers must check the rows themselves.
  return now;
}

TmuxPane::Rows TmuxPane::rowsWhenShowing(const std::string& text, std::chrono::milliseconds limit,
                                         Colours colours) const {
  return rowsWhen([&text](const Rows& now) { return shows(now, text); }, limit, colours);
}

std::string shown(const TmuxPane::Rows& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

bool anyRowHas(const TmuxPane::Rows& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kavelo::testing
