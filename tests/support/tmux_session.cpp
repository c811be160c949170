/*
 * Runs a command in a tmux pane on a private server and lets a test read the screen and send keys.
 * The constructor starts the server and asks it for its socket path while it is up; the destructor
 * stops the server first and then unlinks that path. Reading and typing both go through run(),
 * which executes a tmux command line in a shell and hands back its output. rowsWhen() builds on
 * rows() by polling until two looks in a row agree.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace kavelo::testing {

namespace {

// Gives back what the command wrote to standard output; its exit status is dropped. A pipe that
// cannot be opened gives an empty string, as a silent command does.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  ::pclose(pipe);
  return output;
}

std::string uniqueServerName() {
  static std::atomic<int> made{0};
  // The prefix differs from the one in tmux_pane.cpp, whose counter also starts at 0: a program
  // using both classes would otherwise give two servers the same name.
  return "kavelo-commands-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
      continue;
    }
    quoted += c;
  }
  return quoted + "'";
}

bool TmuxSession::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& command, int columns, int rows) : server_(uniqueServerName()) {
  // The sleep is quoted together with the command, so it runs in the pane and keeps the screen
  // readable after the command ends.
  run(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
      shellQuoted(command + "; exec sleep 600") + " 2>&1");
  socket_ = run(tmux() + " display-message -p '#{socket_path}' 2>/dev/null");
  while (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
}

TmuxSession::~TmuxSession() {
  run(tmux() + " kill-server 2>&1");
  // The server may leave its socket behind.
  if (!socket_.empty()) ::unlink(socket_.c_str());
}

std::string TmuxSession::tmux() const { return "tmux -f /dev/null -L " + server_; }

std::vector<std::string> TmuxSession::rows() const {
  std::vector<std::string> lines;
  std::istringstream captured(run(tmux() + " capture-pane -p -t 0 2>/dev/null"));
  std::string line;
  while (std::getline(captured, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TmuxSession::Rows TmuxSession::rowsWhen(const std::function<bool(const Rows&)>& ready, int waitSeconds) const {
  Rows previous;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    Rows now = rows();
    // previous starts out empty, so a pane with rows needs at least two looks, a tenth of a second
    // apart.
    if (ready(now) && now == previous) return now;
    previous = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return previous;
}

TmuxSession::Rows TmuxSession::rowsWhenShowing(const std::string& text, int waitSeconds) const {
  return rowsWhen([&text](const Rows& now) { return shows(now, text); }, waitSeconds);
}

void TmuxSession::type(const std::vector<std::string>& keys) const {
  std::string command = tmux() + " send-keys -t 0";
  // Each key is quoted on its own, so tmux gets "ja" and "Enter" as two arguments and can tell the
  // key name from the text.
  for (const std::string& key : keys) command += " " + shellQuoted(key);
  run(command + " 2>&1");
}

}  // namespace kavelo::testing
