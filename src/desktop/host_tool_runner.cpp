// SPDX-License-Identifier: MIT
#include "desktop/host_tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/host/host_descriptor.h"

namespace kavelo {

namespace {

using Clock = std::chrono::steady_clock;

// A query's answer is a few lines; more than this is not read.
constexpr std::size_t outputLimit = 1 << 20;

// Close-on-exec matters most for the status pipe: a successful exec closes its write end, which is
// how run learns that the tool has started. On failure errno is left for the caller.
bool makePipe(HostDescriptor& readEnd, HostDescriptor& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  return true;
}

// Every descriptor number this process may have open.
int descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  // The cap of 65536 bounds the child's closing loop when the limit is very high.
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeTool(const char* program, char* const* argv, int outputFd, int errorFd, int statusFd,
                             int fdLimit) {
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // KAVELO itself ignores this one; a tool should not inherit that.
  ::signal(SIGXFSZ, SIG_DFL);
  int nullFd = ::open("/dev/null", O_RDWR);
  if (nullFd < 0 || ::dup2(nullFd, 0) < 0 || ::dup2(outputFd >= 0 ? outputFd : nullFd, 1) < 0 ||
      ::dup2(errorFd >= 0 ? errorFd : nullFd, 2) < 0) {
    int error = errno;
    [[maybe_unused]] ssize_t written = ::write(statusFd, &error, sizeof error);
    ::_exit(127);
  }
  // Every other descriptor closes at the exec, the status pipe's too (it is
  // made close-on-exec), which tells the parent the exec went well. One
  // call where the kernel has it (5.11 on), else one close a descriptor.
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) fdLimit = 0;
#endif
  for (int fd = 3; fd < fdLimit; ++fd) {
    if (fd != statusFd) ::close(fd);
  }
  ::execv(program, argv);
  int error = errno;
  [[maybe_unused]] ssize_t written = ::write(statusFd, &error, sizeof error);
  ::_exit(127);
}

ToolResult endedAs(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return ToolResult{ToolEnd::Signalled, WTERMSIG(waitStatus), {}};
  return ToolResult{ToolEnd::Exited, WEXITSTATUS(waitStatus), {}};
}

// Tells when the child ends without a signal handler: a descriptor that
// polls readable then (Linux 5.3 on); -1 where there is none, and the wait
// looks again every few milliseconds instead.
HostDescriptor endOf(pid_t child) {
#ifdef SYS_pidfd_open
  return HostDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
#else
  (void)child;
  return HostDescriptor();
#endif
}

struct KeptStream {
  HostDescriptor fd;
  std::string text;
  bool open = false;
};

// Needs a non-blocking fd, or the last read would wait for the tool. Past the limit it goes on
// reading and drops the bytes, so that a talkative tool does not stall on a full pipe. The size is
// checked before appending, so output can pass the limit by up to 4095 bytes.
void readAvailable(int fd, std::string& output, bool& open) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      if (output.size() < outputLimit) output.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) open = false;
    return;  // no more for now (EAGAIN), or the end
  }
}

}  // namespace

HostToolRunner::HostToolRunner(std::string searchPath, std::chrono::milliseconds timeLimit)
    : searchPath_(std::move(searchPath)), timeLimit_(timeLimit) {}

// Takes bare names only and returns the first regular, executable file in searchPath_ order.
std::optional<std::filesystem::path> HostToolRunner::find(std::string_view name) const {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view path = searchPath_;
  for (std::size_t start = 0;;) {
    std::size_t colon = path.find(':', start);
    std::string_view entry = path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // Empty and relative entries are skipped, so the result does not depend on the current
    // directory.
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

ToolResult HostToolRunner::run(const std::vector<std::string>& arguments, ToolOutput output) {
  if (arguments.empty()) return ToolResult{ToolEnd::NotStarted, ENOENT, {}};
  std::optional<std::filesystem::path> program = find(arguments.front());
  if (!program) return ToolResult{ToolEnd::NotStarted, ENOENT, {}};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  HostDescriptor outputWrite, errorWrite, statusRead, statusWrite;
  KeptStream streams[2];
  if (output == ToolOutput::Kept &&
      (!makePipe(streams[0].fd, outputWrite) || !makePipe(streams[1].fd, errorWrite)))
    return ToolResult{ToolEnd::NotStarted, errno, {}, {}};
  if (!makePipe(statusRead, statusWrite)) return ToolResult{ToolEnd::NotStarted, errno, {}, {}};
  int fdLimit = descriptorLimit();
  pid_t child = ::fork();
  if (child < 0) return ToolResult{ToolEnd::NotStarted, errno, {}, {}};
  if (child == 0)
    becomeTool(program->c_str(), argv.data(), outputWrite.get(), errorWrite.get(), statusWrite.get(), fdLimit);
  // Also here, so that a kill at the time limit finds the group even
  // before the child has made it.
  ::setpgid(child, child);
  outputWrite.reset();
  errorWrite.reset();
  statusWrite.reset();

  int startError = 0;
  ssize_t got;
  do got = ::read(statusRead.get(), &startError, sizeof startError);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof startError)) {
    int ignored;
    ::waitpid(child, &ignored, 0);
    return ToolResult{ToolEnd::NotStarted, startError, {}, {}};
  }

  for (KeptStream& stream : streams) {
    stream.open = stream.fd.valid();
    if (stream.open) ::fcntl(stream.fd.get(), F_SETFL, O_NONBLOCK);
  }
  auto readStreams = [&] {
    for (KeptStream& stream : streams)
      if (stream.open) readAvailable(stream.fd.get(), stream.text, stream.open);
  };
  HostDescriptor ended = endOf(child);
  Clock::time_point deadline = Clock::now() + timeLimit_;
  for (;;) {
    int waitStatus = 0;
    if (::waitpid(child, &waitStatus, WNOHANG) == child) {
      // What is written is there to read; a grandchild that holds the
      // pipe open is not waited for.
      readStreams();
      ToolResult result = endedAs(waitStatus);
      result.output = std::move(streams[0].text);
      result.errors = std::move(streams[1].text);
      return result;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      int ignored;
      ::waitpid(child, &ignored, 0);
      return ToolResult{ToolEnd::TimedOut, 0, std::move(streams[0].text), std::move(streams[1].text)};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    int slice = static_cast<int>(std::clamp<long long>(left, 1, ended.valid() ? 1000 : 2));
    pollfd watch[3] = {{ended.get(), POLLIN, 0},
                       {streams[0].open ? streams[0].fd.get() : -1, POLLIN, 0},
                       {streams[1].open ? streams[1].fd.get() : -1, POLLIN, 0}};
    ::poll(watch, 3, slice);
    readStreams();
  }
}

}  // namespace kavelo
