// SPDX-License-Identifier: MIT
// The desktop's tools as real children: found on PATH, given their
// arguments as they are, no input, no screen, and a time limit.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "desktop/host_tool_runner.h"
#include "support/child_processes.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;

// Runs HostToolRunner on real processes and checks lookup, arguments, descriptors, exit reports
// and the time limit. ToolFolder gives a test a temporary folder with a bin inside it: the test
// writes a shell script there, hands bin to the runner as its PATH and runs the script by name.
// What happened is read from the ToolResult and from files the script leaves beside bin. Each
// test, and each row of the table of ends, has a folder of its own, so nothing carries over
// between them.
class ToolFolder {
 public:
  // An ofstream creates no folders, so bin has to exist before tool() writes into it.
  ToolFolder() { std::filesystem::create_directories(bin()); }
  std::filesystem::path bin() const { return folder_.path() / "bin"; }
  std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }
  // A tool that is a script for the host's sh.
  void tool(const std::string& name, const std::string& body) const {
    std::filesystem::path path = bin() / name;
    // The stream is a temporary, closed at the end of this statement. The script is thus complete
    // before a runner starts it, and Linux can refuse to execute a file that is still open for
    // writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string read(const std::string& name) const { return testing::TemporaryMachine::readHostFile(file(name)); }

 private:
  TemporaryFolder folder_;
};

// Meant for a process that is not the test's own child, where waitpid cannot help and its state
// has to be looked up.
bool processIsGone(pid_t pid) {
  // A child of init that init has not reaped yet counts as gone too.
  const std::optional<testing::ProcessStat> stat = testing::processStat(pid);
  return !stat || stat->state == 'Z';
}

TEST(HostToolRunnerTest, ToolsAreFoundOnlyInTheAbsoluteFoldersOfPath) {
  ToolFolder folder;
  folder.tool("settool", "exit 0");
  std::filesystem::create_directories(folder.file("other"));
  // An ofstream creates files without execute permission, which is what makes find pass this one
  // over.
  std::ofstream(folder.file("other/plain")) << "not a program";
  // Four entries: a relative one, other, the empty one between the two colons, and bin. settool
  // lies only in the last, so finding it shows that the earlier ones are skipped and do not end
  // the search.
  HostToolRunner runner("relative:" + folder.file("other").string() + "::" + folder.bin().string());
  EXPECT_EQ(runner.find("settool"), folder.bin() / "settool");
  EXPECT_EQ(runner.find("plain"), std::nullopt);  // not executable
  EXPECT_EQ(runner.find("missing"), std::nullopt);
  // find takes a bare name; a name with a slash, or an empty one, gives nullopt.
  EXPECT_EQ(runner.find("bin/settool"), std::nullopt);
  EXPECT_EQ(runner.find(""), std::nullopt);
  // Neither an empty entry nor a relative one is the current folder, nor
  // leads from it, though each would find the tool there.
  std::filesystem::path here = std::filesystem::current_path();
  // The current folder belongs to the whole process, which is why it is put back after the loop.
  std::filesystem::current_path(folder.bin());
  // Without this the loop could pass for the wrong reason: the tool must be reachable from here
  // before not finding it means anything.
  ASSERT_TRUE(std::filesystem::exists("settool"));
  for (const char* relative : {"", ".", "../bin", "./", "relative:."}) {
    EXPECT_EQ(HostToolRunner(relative).find("settool"), std::nullopt) << "PATH=" << relative;
  }
  std::filesystem::current_path(here);

  ToolResult missing = runner.run({"missing"}, ToolOutput::Discarded);
  EXPECT_EQ(missing.end, ToolEnd::NotStarted);
}

TEST(HostToolRunnerTest, EachArgumentArrivesAsItIsWithNoShellBetween) {
  ToolFolder folder;
  // The brackets make an empty argument visible as [], and an argument split in two would give two
  // lines.
  folder.tool("record", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + folder.file("args").string());
  HostToolRunner runner(folder.bin().string());
  // The first element names the tool and is not in the script's "$@", so three lines are expected
  // for four elements.
  const std::vector<std::string> arguments = {"record", "/m y/it's \"$HOME\" `id` $(id);|&*?/temp.jpg", "", "-x"};
  ToolResult result = runner.run(arguments, ToolOutput::Discarded);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(folder.read("args"), "[/m y/it's \"$HOME\" `id` $(id);|&*?/temp.jpg]\n[]\n[-x]\n");
}

TEST(HostToolRunnerTest, AToolHasNoInputAndOnlyAQueryKeepsItsOutputAndWarnings) {
  ToolFolder folder;
  // Reads what input it has, writes on both outputs, and looks for a
  // descriptor of KAVELO's that is not its to have.
  folder.tool("probe", "cat > " + folder.file("input").string() +
                           "; echo out; echo err >&2; if [ -e /proc/$$/fd/100 ]; then echo leaked; fi > " +
                           folder.file("fds").string());
  int open = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  // dup2 leaves close-on-exec off on the copy, so descriptor 100 would reach the tool unless the
  // runner keeps it back.
  ASSERT_EQ(::dup2(open, 100), 100);
  ::close(open);
  HostToolRunner runner(folder.bin().string());
  ToolResult kept = runner.run({"probe"}, ToolOutput::Kept);
  EXPECT_TRUE(kept.succeeded());
  EXPECT_EQ(kept.output, "out\n");
  EXPECT_EQ(kept.errors, "err\n");
  // cat returns only at end of input, so an empty file from a finished run means the input ended
  // at once.
  EXPECT_EQ(folder.read("input"), "");
  // The redirection covers the whole if, so the file exists even when nothing was leaked.
  EXPECT_EQ(folder.read("fds"), "");
  ToolResult discarded = runner.run({"probe"}, ToolOutput::Discarded);
  EXPECT_TRUE(discarded.succeeded());
  EXPECT_EQ(discarded.output, "");
  EXPECT_EQ(discarded.errors, "");
  ::close(100);
}

TEST(HostToolRunnerTest, AToolsEndIsItsStatusOrItsSignal) {
  struct EndCase {
    const char* name;
    std::string body;
    ToolEnd end;
    // Its meaning follows end: the exit code for Exited, the signal's number for Signalled, the
    // errno value for NotStarted.
    int status;
  };
  const std::vector<EndCase> cases = {
      {"success", "exit 0", ToolEnd::Exited, 0},
      {"a failure", "exit 3", ToolEnd::Exited, 3},
      {"a signal", "kill -SEGV $$", ToolEnd::Signalled, SIGSEGV},
      {"a tool that is no program", "", ToolEnd::NotStarted, ENOEXEC},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFolder folder;
    folder.tool("tool", c.body);
    // Overwriting keeps the execute permission tool() set, so the file is found and it is the exec
    // that fails. The literal is in two parts because the E would otherwise be read as another hex
    // digit of the escape.
    if (c.end == ToolEnd::NotStarted) std::ofstream(folder.bin() / "tool") << "\x7f" "ELF garbage";
    ToolResult result = HostToolRunner(folder.bin().string()).run({"tool"}, ToolOutput::Kept);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(HostToolRunnerTest, AHangingToolIsEndedAtTheTimeLimitWithWhatItStarted) {
  ToolFolder folder;
  // The script waits for its background sleep, so two processes are alive at the limit, and the
  // file holds the pid of the second.
  folder.tool("hang", "sleep 60 & echo $! > " + folder.file("pid").string() + "\nwait");
  HostToolRunner runner(folder.bin().string(), 300ms);
  for (ToolOutput output : {ToolOutput::Discarded, ToolOutput::Kept}) {
    auto start = std::chrono::steady_clock::now();
    ToolResult result = runner.run({"hang"}, output);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.end, ToolEnd::TimedOut);
    EXPECT_GE(took, 300ms);
    // Generous for a slow machine, yet well under the 60 seconds a runner would take if it waited
    // for the sleep.
    EXPECT_LT(took, 20s);
    pid_t sleeper = std::stoi(folder.read("pid"));
    // The sleep may still be on its way out when run returns, so it gets 200 looks 10 ms apart,
    // about two seconds.
    for (int i = 0; i < 200 && !processIsGone(sleeper); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(processIsGone(sleeper));
  }
}

TEST(HostToolRunnerTest, AToolThatLeavesAProcessBehindIsNotWaitedFor) {
  ToolFolder folder;
  // Its answer, then a process of its own that keeps standard output open.
  folder.tool("daemon", "echo answer; sleep 60 & echo $! > " + folder.file("pid").string());
  HostToolRunner runner(folder.bin().string(), 10s);
  auto start = std::chrono::steady_clock::now();
  ToolResult result = runner.run({"daemon"}, ToolOutput::Kept);
  // Half the runner's limit of 10 seconds, so the run must have ended with the tool's exit;
  // reading on until standard output closed would have lasted up to the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "answer\n");
  ::kill(std::stoi(folder.read("pid")), SIGKILL);
}

}  // namespace
}  // namespace kavelo
