// SPDX-License-Identifier: MIT
#pragma once
// The break check that runs before every step of the run. Keyboard and
// signal watchers only record requests; the check is the one place where a
// break, a pause or a printer-echo request takes effect.

#include <atomic>
#include <cstdint>

#include "platform/keyboard/keyboard.h"

namespace kavelo {

class DosConsole;
class PrinterEcho;

class BreakCheck final : public KeyRequests {
 public:
  BreakCheck(PrinterEcho& echo, DosConsole& dos, Keyboard& keyboard) : echo_(echo), dos_(dos), keyboard_(keyboard) {}
  ~BreakCheck();
  BreakCheck(const BreakCheck&) = delete;
  BreakCheck& operator=(const BreakCheck&) = delete;

  // Nothing waiting costs one load and a return: it runs eleven times per
  // shuffle pass. The first check finds a request waiting all the same: it
  // is the one that starts watching the keyboard.
  void checkBreak() {
    if (anyRequest_.load(std::memory_order_relaxed) == 0) [[likely]]
      return;
    actOnRequests();
  }
  // The fast path's one load, for a loop that makes the checks of several
  // steps itself and hands over to checkBreak when something waits.
  bool requestWaiting() const { return anyRequest_.load(std::memory_order_relaxed) != 0; }

  // Called by watchers, from any thread or a signal handler: they only
  // record. `signal` names the host signal behind a break.
  void requestBreak(int signal);
  void requestBreak() override { requestBreak(0); }
  void requestPause() override;
  void requestEcho() override;
  // The terminal went on after a stop or has a new size: the screen is
  // drawn again at the next check, however long the step it is in.
  void requestRedraw();

  // Read by the keyboard watcher to tell a key that ends a pause.
  bool pausedForWatcher() const override { return watcherPaused_.load(std::memory_order_relaxed); }
  // The signal behind the break that ended the run, 0 for a key.
  int breakSignal() const { return breakSignal_.load(std::memory_order_relaxed); }
  // A break asked for and never taken: the run had made its last check.
  bool breakWaiting() const { return breakRequest_.load(std::memory_order_relaxed) != 0; }

  // Around a command the keyboard is the command's: the watcher stops, and
  // starts again afterwards if it was watching before.
  void releaseKeyboard();
  void reclaimKeyboard();
  // At the end of the run (a break, and before the key prompt reads the
  // keyboard itself): the watcher stops for good and the keys it held are
  // forgotten.
  void giveBackKeyboard();

 private:
  enum class Request { None, Echo, Pause, Redraw, Break };
  enum class Watch { NotYet, On, Released, GivenBack };
  Request pollRequest();
  void actOnRequests();
  [[noreturn]] void breakRun();

  PrinterEcho& echo_;
  DosConsole& dos_;
  Keyboard& keyboard_;
  std::atomic<std::uint8_t> anyRequest_{1};
  std::atomic<std::uint8_t> breakRequest_{0};
  std::atomic<std::uint8_t> pauseRequest_{0};
  std::atomic<std::uint8_t> echoRequest_{0};
  std::atomic<std::uint8_t> redrawRequest_{0};
  std::atomic<int> breakSignal_{0};
  std::atomic<bool> watcherPaused_{false};
  Watch watch_ = Watch::NotYet;

  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

}  // namespace kavelo
