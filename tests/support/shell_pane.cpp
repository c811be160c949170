/*
 * Drives a private tmux server by running tmux command lines through popen and reading what they
 * print. The constructor starts the server, learns its socket path and waits for the prompt; the
 * destructor stops the server before unlinking that path. Keys and queries reach the same server
 * because tmux() puts server_ into their command lines. Queries are snapshots, so waitForText
 * repeats text() until the wanted text appears or the limit passes.
 */
#include "support/shell_pane.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/wait_until.h"

namespace kavelo::testing {

namespace {

std::string shellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  ::pclose(pipe);
  return output;
}

// A word for the shell that popen starts: single-quoted as it is.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// Together with the process id this keeps server names distinct between running test processes and
// between panes of one process.
std::atomic<int> panesMade{0};

}  // namespace

ShellPane::ShellPane()
    : server_("kavelo-shell-" + std::to_string(::getpid()) + "-" + std::to_string(panesMade++)) {
  shellOutput(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
              quoted("PS1='$ ' exec /bin/sh") + " 2>&1");
  // Errors are dropped here, so a message from tmux cannot be taken for a path to unlink.
  socket_ = shellOutput(tmux() + " display-message -p '#{socket_path}' 2>/dev/null");
  while (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
  ready_ = waitForText("$");
}

ShellPane::~ShellPane() {
  shellOutput(tmux() + " kill-server 2>&1");
  // The server leaves its socket behind.
  if (!socket_.empty()) ::unlink(socket_.c_str());
}

bool ShellPane::installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Reading /dev/null as the configuration keeps the user's own tmux settings from changing the
// pane.
std::string ShellPane::tmux() const { return "tmux -u -f /dev/null -L " + server_; }

void ShellPane::typeLine(const std::string& line) const {
  // The -l option sends the characters literally: a line reading Enter is typed as five letters,
  // not pressed as a key.
  shellOutput(tmux() + " send-keys -t 0 -l " + quoted(line) + " 2>&1");
  pressKey("Enter");
}

void ShellPane::pressKey(const std::string& key) const {
  shellOutput(tmux() + " send-keys -t 0 " + quoted(key) + " 2>&1");
}

std::vector<std::string> ShellPane::text() const {
  std::istringstream captured(shellOutput(tmux() + " capture-pane -p -t 0 2>&1"));
  std::vector<std::string> lines;
  std::string line;
  while (static_cast<int>(lines.size()) < rows && std::getline(captured, line)) {
    // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  // Fewer captured lines, as when tmux fails, still give 25 rows, so callers can index any row
  // below `rows`.
  lines.resize(rows);
  return lines;
}

std::string ShellPane::rowWithColours(int row) const {
  std::string captured = shellOutput(tmux() + " capture-pane -p -e -t 0 -S " + std::to_string(row) + " -E " +
                                     std::to_string(row) + " 2>&1");
  if (!captured.empty() && captured.back() == '\n') captured.pop_back();
  return captured;
}

ShellPane::Cursor ShellPane::cursor() const {
  std::istringstream shown(
      shellOutput(tmux() + " display-message -p -t 0 '#{cursor_flag} #{cursor_y} #{cursor_x}' 2>&1"));
  int flag = 0;
  Cursor at;
  // Output that does not parse, an error message say, leaves the cursor reported as not visible.
  if (shown >> flag >> at.row >> at.column) at.visible = flag == 1;
  return at;
}

bool ShellPane::waitForText(const std::string& wanted, std::chrono::milliseconds limit) const {
  return waitUntil(
      [&] {
        for (const std::string& line : text())
          if (line.find(wanted) != std::string::npos) return true;
        return false;
      },
      limit);
}

}  // namespace kavelo::testing
