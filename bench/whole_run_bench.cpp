// SPDX-License-Identifier: MIT
// The built kavelo as a user runs it: on a terminal of its own (a
// pseudo-terminal of 80 x 25), with no desktop to tell, on a sample machine
// whose list names 500 real pictures, so that its COPY really copies. Each
// run is held against the floor of the same work measured just before it on
// this machine: three starts of a small static program on a
// pseudo-terminal (the run and its two commands) and three durable writes,
// as many as a run makes (the list, the copy and the record of the picture;
// the state only when it changes): each written, synced, renamed into place
// and its folder synced.
//
// The floor is measured twice. Back to back, each start and write right
// after the last, it is the least this machine ever takes for the work.
// At the run's moments it is what the same work takes where the run does
// it: the first start after the same wait until a tenth into a second, the
// rest after the same second of one busy processor that the shuffle's
// window leaves the machine with. On a virtual machine a processor idle
// that long must be woken by its host, and each start hands over between
// processors several times; the run is held against this floor.
//
// A run is the time before its window, the window, and the time after it.
// The window is the shuffle's, from the deadline's reading to the end of
// its loop; it lasts until the next whole second has passed whatever the
// run costs, so what the run costs is the time outside it:
//   - before: from the start to the run's last read of the list, which
//     comes just before the deadline's reading. The kernel tells of each
//     read (inotify) and a thread notes the time as soon as it hears, so
//     the start of the window is never taken early.
//   - after: from the window's end to the run's exit. The loop ends at its
//     first reading of the coarse clock past the hundredth after the
//     deadline; the bench reads the same clock around then and takes the
//     window's end at the moment it first shows that hundredth. How long
//     that is after the hundredth itself (the coarse clock's own lag, up to
//     one tick) is measured too, and belongs to the window, not the run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/sample_machine.h"

namespace kavelo {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::vector<std::string> fiveHundredPictures() {
  const char* names[] = {"molens.jpg", "tulpen.jpg", "strand.jpg", "bos.jpg"};
  std::vector<std::string> list;
  for (int i = 0; i < 500; ++i) list.emplace_back(names[i % 4]);
  return list;
}

// A pseudo-terminal of 80 x 25 whose window side the bench holds.
class Terminal {
 public:
  Terminal() {
    window_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (window_ < 0 || ::grantpt(window_) != 0 || ::unlockpt(window_) != 0) return;
    char name[128];
    if (::ptsname_r(window_, name, sizeof name) != 0) return;
    device_ = name;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(window_, TIOCSWINSZ, &size);
  }
  ~Terminal() {
    if (window_ >= 0) ::close(window_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return !device_.empty(); }

  // The program in a session of its own, the terminal its controlling one
  // and its standard input, output and error.
  pid_t start(const char* program, std::vector<std::string> environment) const {
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, device_.c_str(), O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
    pid_t child = -1;
    if (::posix_spawn(&child, program, &actions, &attributes, argv, envp.data()) != 0) child = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return child;
  }

  // Reads what is drawn until the last program on the terminal has let go
  // of it, as a terminal window would.
  void drain() const {
    char chunk[4096];
    for (;;) {
      ssize_t got = ::read(window_, chunk, sizeof chunk);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      return;
    }
  }

 private:
  int window_ = -1;
  std::string device_;
};

int waitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// One start of the small static program on a terminal of its own, until
// its end: the work of one of the run's three starts.
double floorStartMilliseconds() {
  Terminal terminal;
  const Clock::time_point start = Clock::now();
  const pid_t child = terminal.start(KAVELO_FLOOR_PROGRAM, {});
  if (child < 0) return 0;
  waitForExit(child);
  return millisecondsBetween(start, Clock::now());
}

// One durable write of a small file in `folder`, as every file of a run is
// written: a new file, written and synced, renamed into place, the folder
// synced.
double floorWriteMilliseconds(const std::filesystem::path& folder) {
  const std::string bytes(300, 'x');
  const std::string passing = (folder / "floor.new").string();
  const std::string target = (folder / "floor").string();
  const Clock::time_point start = Clock::now();
  int fd = ::open(passing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  written = ::rename(passing.c_str(), target.c_str()) == 0 && written;
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  written = folderFd >= 0 && ::fsync(folderFd) == 0 && written;
  if (folderFd >= 0) ::close(folderFd);
  return written ? millisecondsBetween(start, Clock::now()) : 0;
}

timespec realtimeAt(time_t second, long nanoseconds) {
  timespec at{};
  at.tv_sec = second;
  at.tv_nsec = nanoseconds;
  return at;
}

// Sleeps until a tenth into the next second: where a run is started.
time_t sleepUntilATenthIntoTheNextSecond() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t second = now.tv_sec + 1;
  timespec start = realtimeAt(second, 100'000'000);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &start, nullptr) == EINTR) {
  }
  return second;
}

// Keeps this processor busy until a hundredth past the next second, as the
// shuffle's loop does in its window.
void busyUntilAHundredthPast(time_t second) {
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > second || (now.tv_sec == second && now.tv_nsec >= 10'000'000)) return;
  }
}

// The floor's work at the moments the run does its own: a start (the
// run's), the window's second, a write (the list), two starts (the
// commands), two writes (temp.jpg and the record of the picture). The
// pauses themselves are not counted.
double floorAtTheRunsMoments(const std::filesystem::path& folder) {
  const time_t second = sleepUntilATenthIntoTheNextSecond();
  double total = floorStartMilliseconds();
  busyUntilAHundredthPast(second + 1);
  total += floorWriteMilliseconds(folder);
  total += floorStartMilliseconds() + floorStartMilliseconds();
  total += floorWriteMilliseconds(folder) + floorWriteMilliseconds(folder);
  return total;
}

// What the kernel tells of the run's files, with the time each was heard:
// each read of the list, and each file that a rename put in place in the
// machine folder, on C: or in C:\WINDOWS (the list, the state, temp.jpg,
// the record of the picture now showing).
class RunFiles {
 public:
  explicit RunFiles(const std::filesystem::path& machine) {
    notes_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notes_ >= 0) {
      ::inotify_add_watch(notes_, (machine / "c").c_str(), IN_ACCESS | IN_MOVED_TO);
      ::inotify_add_watch(notes_, (machine / "c" / "windows").c_str(), IN_MOVED_TO);
      ::inotify_add_watch(notes_, machine.c_str(), IN_MOVED_TO);
    }
    listener_ = std::thread([this] { listen(); });
  }
  ~RunFiles() {
    stopping_.store(true, std::memory_order_release);
    listener_.join();
    ::close(notes_);
  }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // The last read of the list heard before `moment`, or none.
  std::optional<Clock::time_point> lastReadBefore(Clock::time_point moment) const {
    std::optional<Clock::time_point> last;
    for (const Note& note : heardSoFar())
      if (note.kind == Kind::ListRead && note.at < moment) last = note.at;
    return last;
  }

  // The first time a file of this name was put in place after `moment`.
  std::optional<Clock::time_point> placedAfter(Clock::time_point moment, std::string_view name) const {
    for (const Note& note : heardSoFar())
      if (note.kind == Kind::Placed && note.at >= moment && note.name == name) return note.at;
    return std::nullopt;
  }

 private:
  enum class Kind : std::uint8_t { ListRead, Placed };
  struct Note {
    Kind kind;
    Clock::time_point at;
    std::string name;
  };

  std::vector<Note> heardSoFar() const {
    std::lock_guard<std::mutex> hold(lock_);
    return notes_heard_;
  }

  // The listener does not sleep between reads: woken from a sleep, a
  // thread on an idle processor (a virtual one above all) hears of a read
  // only a wake-up later, and the time before the window would look that
  // much longer than it was.
  void listen() {
    alignas(inotify_event) char events[4096];
    while (!stopping_.load(std::memory_order_acquire)) {
      ssize_t got = ::read(notes_, events, sizeof events);
      if (got <= 0) continue;
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> hold(lock_);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        if ((event->mask & IN_MOVED_TO) != 0) {
          notes_heard_.push_back({Kind::Placed, now, event->name});
        } else if (std::strcmp(event->name, "backgrnd.lst") == 0) {
          notes_heard_.push_back({Kind::ListRead, now, {}});
        }
      }
    }
  }

  int notes_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<Note> notes_heard_;
  std::thread listener_;
};

// Waits on the coarse clock until it shows `second` and a hundredth; gives
// the moment it did and how long after the hundredth itself that was.
Clock::time_point coarseClockShows(time_t second, double& lagMilliseconds) {
  constexpr long hundredth = 10'000'000;
  // Asleep until just before, then reading as the run's loop reads.
  timespec wake = realtimeAt(second, hundredth - 2'000'000);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
  timespec coarse{};
  for (;;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    if (coarse.tv_sec > second || (coarse.tv_sec == second && coarse.tv_nsec >= hundredth)) break;
  }
  const Clock::time_point shown = Clock::now();
  timespec fine{};
  ::clock_gettime(CLOCK_REALTIME, &fine);
  lagMilliseconds = static_cast<double>(fine.tv_sec - second) * 1e3 + static_cast<double>(fine.tv_nsec - hundredth) / 1e6;
  return shown;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void BM_WholeRunOnATerminal(benchmark::State& state) {
  testing::SampleMachine machine;
  machine.setList(fiveHundredPictures());
  const std::vector<std::string> environment = {machine.setting(), "KAVELO_DESKTOP=none", "TERM=xterm-256color",
                                                "PATH=/usr/bin:/bin"};
  std::vector<double> outside;
  std::vector<double> pastEnd;
  std::vector<double> floor;
  std::vector<double> floorBackToBack;
  std::vector<double> lags;
  std::vector<double> before;
  // When each file was in place, after the window's end.
  std::vector<std::pair<std::string, std::vector<double>>> placed = {
      {"backgrnd.lst", {}}, {"temp.jpg", {}}, {"current-picture", {}}};
  for (auto _ : state) {
    double backToBack = 0;
    for (int i = 0; i < 3; ++i) backToBack += floorStartMilliseconds() + floorWriteMilliseconds(machine.root());
    floorBackToBack.push_back(backToBack);
    floor.push_back(floorAtTheRunsMoments(machine.root()));

    // Started a tenth into a second, so that the deadline is the next one.
    const time_t second = sleepUntilATenthIntoTheNextSecond();
    Terminal terminal;
    RunFiles files(machine.root());
    const Clock::time_point started = Clock::now();
    const pid_t run = terminal.start(KAVELO_BINARY, environment);
    if (run < 0) {
      state.SkipWithError("kavelo did not start");
      return;
    }
    std::thread window([&terminal] { terminal.drain(); });
    double lag = 0;
    const Clock::time_point windowEnd = coarseClockShows(second + 1, lag);
    const int status = waitForExit(run);
    const Clock::time_point ended = Clock::now();
    window.join();
    const std::optional<Clock::time_point> windowStart = files.lastReadBefore(windowEnd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !windowStart || ended < windowEnd) {
      state.SkipWithError("the run failed, or its window was not seen");
      return;
    }
    outside.push_back(millisecondsBetween(started, *windowStart) + millisecondsBetween(windowEnd, ended));
    before.push_back(millisecondsBetween(started, *windowStart));
    for (auto& [name, times] : placed) {
      if (auto at = files.placedAfter(windowEnd, name)) times.push_back(millisecondsBetween(windowEnd, *at));
    }
    pastEnd.push_back(millisecondsBetween(windowEnd, ended));
    lags.push_back(lag);
  }
  state.counters["outside_ms_median"] = median(outside);
  state.counters["outside_ms_best"] = best(outside);
  state.counters["floor_ms_median"] = median(floor);
  state.counters["floor_ms_best"] = best(floor);
  state.counters["floor_back_to_back_ms_median"] = median(floorBackToBack);
  state.counters["floor_back_to_back_ms_best"] = best(floorBackToBack);
  state.counters["past_end_ms_median"] = median(pastEnd);
  state.counters["clock_lag_ms_median"] = median(lags);
  state.counters["before_ms_median"] = median(before);
  for (const auto& [name, times] : placed) {
    if (!times.empty()) state.counters[name + "_placed_ms_median"] = median(times);
  }
}

BENCHMARK(BM_WholeRunOnATerminal)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace kavelo
