#pragma once
// The break check that runs before every step of the run. Keyboard and
// signal watchers only record requests; the check is the one place where a
// break, a pause or a printer-echo request takes effect.

#include <atomic>
#include <cstdint>

namespace kavelo {

class Console;
class DosConsole;

class BreakCheck {
 public:
  BreakCheck(Console& console, DosConsole& dos) : console_(console), dos_(dos) {}

  // Nothing waiting costs one load and a return: it runs eleven times per
  // shuffle pass.
  void checkBreak() {
    if (anyRequest_.load(std::memory_order_relaxed) == 0) [[likely]]
      return;
    actOnRequests();
  }

  // Called by watchers, from any thread or a signal handler: they only
  // record. `signal` names the host signal behind a break (0 for a key).
  void requestBreak(int signal = 0);
  void requestPause();
  void requestEcho();

  // Read by the keyboard watcher to tell a key that ends a pause.
  bool pausedForWatcher() const { return watcherPaused_.load(std::memory_order_relaxed); }
  // The signal behind the break that ended the run, 0 for a key.
  int breakSignal() const { return breakSignal_.load(std::memory_order_relaxed); }

 private:
  enum class Request { None, Echo, Pause, Break };
  Request pollRequest();
  void actOnRequests();
  [[noreturn]] void breakRun();

  Console& console_;
  DosConsole& dos_;
  std::atomic<std::uint8_t> anyRequest_{0};
  std::atomic<std::uint8_t> breakRequest_{0};
  std::atomic<std::uint8_t> pauseRequest_{0};
  std::atomic<std::uint8_t> echoRequest_{0};
  std::atomic<int> breakSignal_{0};
  std::atomic<bool> watcherPaused_{false};
  bool paused_ = false;
  bool breakPending_ = false;

  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

}  // namespace kavelo
