// SPDX-License-Identifier: MIT
#include "system/break_check.h"

#include <time.h>

#include "platform/devices/dos_console.h"
#include "platform/dos/printer_echo.h"
#include "system/message_catalogue.h"
#include "system/runtime_error.h"

namespace kavelo {

BreakCheck::~BreakCheck() {
  // The watcher records into this check: it must not outlive it.
  if (watch_ == Watch::On) keyboard_.stopWatch();
}

void BreakCheck::releaseKeyboard() {
  if (watch_ != Watch::On) return;
  keyboard_.stopWatch();
  watch_ = Watch::Released;
}

void BreakCheck::reclaimKeyboard() {
  if (watch_ != Watch::Released) return;
  keyboard_.startWatch(*this);
  watch_ = Watch::On;
}

void BreakCheck::giveBackKeyboard() {
  keyboard_.stopWatch();
  keyboard_.discardTypeAhead();
  watch_ = Watch::GivenBack;
}

void BreakCheck::requestBreak(int signal) {
  if (signal != 0) breakSignal_.store(signal, std::memory_order_relaxed);
  breakRequest_.store(1, std::memory_order_relaxed);
  anyRequest_.store(1, std::memory_order_release);
}

void BreakCheck::requestPause() {
  pauseRequest_.store(1, std::memory_order_relaxed);
  anyRequest_.store(1, std::memory_order_release);
}

void BreakCheck::requestEcho() {
  echoRequest_.store(1, std::memory_order_relaxed);
  anyRequest_.store(1, std::memory_order_release);
}

void BreakCheck::requestRedraw() {
  redrawRequest_.store(1, std::memory_order_relaxed);
  anyRequest_.store(1, std::memory_order_release);
}

BreakCheck::Request BreakCheck::pollRequest() {
  if (anyRequest_.exchange(0, std::memory_order_acquire) == 0) return Request::None;
  // One request per poll; the next poll looks again.
  auto take = [this](std::atomic<std::uint8_t>& flag) {
    if (flag.exchange(0, std::memory_order_relaxed) == 0) return false;
    anyRequest_.store(1, std::memory_order_relaxed);
    return true;
  };
  if (take(echoRequest_)) return Request::Echo;
  if (take(pauseRequest_)) return Request::Pause;
  if (take(redrawRequest_)) return Request::Redraw;
  if (take(breakRequest_)) return Request::Break;
  return Request::None;
}

void BreakCheck::actOnRequests() {
  if (watch_ == Watch::NotYet) {
    keyboard_.startWatch(*this);
    watch_ = Watch::On;
  }
  for (;;) {
    Request request = pollRequest();
    if (request == Request::Echo) {
      echo_.togglePrinterEcho();
      continue;
    }
    if (request == Request::Redraw) {
      dos_.idle();
      continue;
    }
    if (request == Request::Pause) {
      watcherPaused_.store(!watcherPaused_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      continue;
    }
    if (request == Request::Break) {
      watcherPaused_.store(false, std::memory_order_relaxed);
      breakRun();
    }
    if (!watcherPaused_.load(std::memory_order_relaxed)) break;
    // Paused: wait for the next request without spinning the processor,
    // and let the screen catch up with the terminal meanwhile.
    dos_.idle();
    timespec nap{0, 2'000'000};
    nanosleep(&nap, nullptr);
  }
}

void BreakCheck::breakRun() {
  // The run is over: the watcher has nothing left to do, and it must not
  // take keys from under the discard.
  giveBackKeyboard();
  dos_.discardTypeAhead();
  dos_.writeOutput(messageText(message::breakText));
  throw RunEnd(breakMessage);
}

}  // namespace kavelo
