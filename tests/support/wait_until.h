// SPDX-License-Identifier: MIT
#pragma once
// Waiting in end-to-end tests: a condition polled against a deadline, so a
// slow machine only makes a test slower, never wrong.

#include <chrono>
#include <thread>

namespace kavelo::testing {

// Polls `condition` every `interval` until it holds or the limit passes.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace kavelo::testing
