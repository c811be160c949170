// SPDX-License-Identifier: MIT
// A break that reaches COPY while its new file is written out, or just
// after the new file took the destination's name: the report and the
// destination agree. The moment is the one the host calls report, not a
// guess at timing; each case runs in a process of its own, as the signal's
// record lasts for the process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/command_interpreter.h"
#include "interpreter/command_messages.h"
#include "interpreter/command_output.h"
#include "interpreter/command_signals.h"
#include "platform/files/host_dos_files.h"
#include "platform/machine/machine_state.h"
#include "support/recording_host_calls.h"
#include "support/temporary_machine.h"

namespace kavelo::testing {
namespace {

using Kind = FileOperation::Kind;

const std::string oldPicture = "the old picture";
const std::string newPicture = "the new picture, longer than the old one";

struct Outcome {
  bool breakCame = false;
  bool copied = false;
  std::string output;
};

// The copy in a child process, SIGINT raised right after the host call
// `moment`; what it gave comes back through a pipe.
Outcome copyBrokenAfter(const TemporaryMachine& machine, Kind moment) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    installCommandEndSignals();
    RecordingHostCalls calls(machine.root());
    bool breakCame = false;
    calls.afterEach = [&](const FileOperation& done) {
      const bool onDestination = done.kind != Kind::Rename || done.to.ends_with("temp.jpg");
      if (breakCame || done.kind != moment || !onDestination) return;
      breakCame = true;
      ::raise(SIGINT);
    };
    HostDosFiles files(machine.machine(), calls, [] { return commandEndSignal() != 0; });
    TextOutput output;
    CommandInterpreter interpreter(machine.machine(), files, output);
    const bool copied = interpreter.execute("copy strand.jpg temp.jpg") == CommandOutcome::Succeeded;
    const std::string said = std::string(breakCame ? "1" : "0") + (copied ? "1" : "0") + output.text();
    if (::write(report[1], said.data(), said.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char chunk[256];
  for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) {
    said.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (said.size() < 2) return {};
  return {said[0] == '1', said[1] == '1', said.substr(2)};
}

TEST(CopyBreakTest, ReportAndDestinationAgreeWhereverTheBreakComes) {
  struct Case {
    const char* name;
    Kind moment;
    bool copied;
    std::string picture;
    std::string output;
  };
  const std::vector<Case> cases = {
      // Given up right before the new file took the name: nothing is said,
      // as the interpreter ends at once.
      {"while the new file is written out", Kind::SyncFile, false, oldPicture, ""},
      {"after the new file took the name", Kind::Rename, true, newPicture, std::string(oneFileCopiedMessage) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryMachine machine;
    machine.writeHostFile(machine.onC("WINDOWS/strand.jpg"), newPicture);
    machine.writeHostFile(machine.onC("WINDOWS/temp.jpg"), oldPicture);
    MachineState::setCurrentDirectory(machine.machine(), 'C', "\\WINDOWS");
    const Outcome outcome = copyBrokenAfter(machine, c.moment);
    ASSERT_TRUE(outcome.breakCame);
    EXPECT_EQ(outcome.copied, c.copied);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(TemporaryMachine::readHostFile(machine.onC("WINDOWS/temp.jpg")), c.picture);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(machine.onC("WINDOWS"))) ++entries;
    EXPECT_EQ(entries, 2u);
  }
}

}  // namespace
}  // namespace kavelo::testing
