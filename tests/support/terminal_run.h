// SPDX-License-Identifier: MIT
#pragma once
// The built kavelo started from the shell of a tmux pane, as a user types
// it: the pane's shell notes its exit status, and the terminal's settings
// (stty -g) are noted just before the run and right after it.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_machine.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {

inline const std::string keyPromptLine = "Hit any key to return to system";

// The shells a run is tried under: sh (dash) repairs nothing of the
// terminal after a program, bash repairs some of it; mksh, for job
// control, gives its terminal up for good when a job takes it from it;
// zsh keeps the settings a program leaves the terminal with.
enum class Shell { Sh, Bash, Mksh, Zsh };

inline const char* nameOf(Shell shell) {
  switch (shell) {
    case Shell::Sh:
      return "sh";
    case Shell::Bash:
      return "bash";
    case Shell::Mksh:
      return "mksh";
    case Shell::Zsh:
      return "zsh";
  }
  return "sh";
}

// A pane whose shell, with the prompt "$ ", is the one named, once its
// prompt shows.
inline void openShellPane(std::optional<TmuxPane>& pane, Shell shell) {
  switch (shell) {
    case Shell::Sh:
      pane.emplace();
      break;
    case Shell::Bash:
      pane.emplace(std::string("PS1='$ ' exec bash --norc --noprofile -i"));
      break;
    case Shell::Mksh:
      pane.emplace(std::string("ENV='" KAVELO_SOURCE_DIR "/tests/support/mkshrc' exec mksh -i"));
      break;
    case Shell::Zsh:
      pane.emplace(std::string("PS1='$ ' exec zsh -f -i"));
      break;
  }
  if (shell != Shell::Sh) {
    ASSERT_TRUE(pane->waitForText("$"));
  }
  ASSERT_TRUE(pane->ready());
}

class TerminalRun {
 public:
  // Exec: kavelo is the job the shell started, and the shell notes its
  // status. Child: kavelo runs under a script that notes its status and the
  // settings itself, so that they wait for the job's end even when a
  // job-control stop hands the terminal back to the shell meanwhile.
  enum class Launch { Exec, Child };

  TerminalRun(const TmuxPane& pane, const std::vector<std::string>& settings, const std::string& redirections,
              Launch launch = Launch::Exec)
      : pane_(pane) {
    const std::filesystem::path script = folder_.path() / "run";
    const std::string status = (folder_.path() / "status").string();
    std::ofstream out(script);
    out << "echo $$ > '" << (folder_.path() / "pid").string() << "'\n";
    for (const std::string& setting : settings) out << "export '" << setting << "'\n";
    out << "stty -g > '" << (folder_.path() / "before").string() << "'\n";
    const std::string after = "stty -g > '" + (folder_.path() / "after").string() + "'; mv '" + status + ".new' '" +
                              status + "'";
    if (launch == Launch::Exec) {
      out << "exec '" << KAVELO_BINARY << "' " << redirections << "\n";
      out.close();
      pane_.typeLine("sh '" + script.string() + "'; echo $? > '" + status + ".new'; " + after);
      return;
    }
    out << "'" << KAVELO_BINARY << "' " << redirections << "\n";
    out << "echo $? > '" << status << ".new'; " << after << "\n";
    out.close();
    pane_.typeLine("sh '" + script.string() + "'");
  }
  ~TerminalRun() {
    // The whole job: the script and, under it, kavelo.
    const int job = pid();
    if (!status_ && job > 0) ::kill(-job, SIGKILL);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // The script's process: kavelo itself with Launch::Exec, and the process
  // group of the job either way.
  int pid() const {
    int id = 0;
    std::ifstream(folder_.path() / "pid") >> id;
    return id;
  }
  bool started() const {
    return waitUntil([this] { return pid() > 0; });
  }
  // The exit status, once the run has ended and the shell has noted it.
  std::optional<int> status(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const std::filesystem::path noted = folder_.path() / "status";
    if (!status_ && waitUntil([&] { return std::filesystem::exists(noted); }, limit)) {
      int value = -1;
      std::ifstream(noted) >> value;
      status_ = value;
    }
    return status_;
  }
  // Answers the key prompt once it waits: the prompt pauses before it
  // forgets the keys typed so far and waits.
  void pressKeyAtPrompt() {
    ASSERT_TRUE(pane_.waitForText(keyPromptLine));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pane_.press("x");
  }
  void signalAtPrompt(int signal) {
    ASSERT_TRUE(pane_.waitForText(keyPromptLine));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    signalProcess(signal);
  }
  // A pid not yet noted reads as 0, and kill(0) or kill(-0) would hit the
  // test's own process group (ctest and every other test with it).
  // The pid is read once, and used only as read.
  void signalProcess(int signal) const {
    ASSERT_TRUE(started());
    const int id = pid();
    ASSERT_GT(id, 0);
    ::kill(id, signal);
  }
  void signalJob(int signal) const {
    ASSERT_TRUE(started());
    const int id = pid();
    ASSERT_GT(id, 0);
    ::kill(-id, signal);
  }
  // stty -g just before the run, and right after it (once status() has
  // answered); empty when not noted.
  std::string settingsBefore() const { return TemporaryMachine::readHostFile(folder_.path() / "before"); }
  std::string settingsAfter() const { return TemporaryMachine::readHostFile(folder_.path() / "after"); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  const TmuxPane& pane_;
  TemporaryFolder folder_;
  std::optional<int> status_;
};

}  // namespace kavelo::testing
