#pragma once
// Waiting in end-to-end tests: a condition polled against a deadline, so a
// slow machine only makes a test slower, never wrong.

#include <chrono>
#include <thread>

namespace kavelo::testing {

// Polls `condition` until it holds or the limit passes.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kavelo::testing
