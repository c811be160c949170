// SPDX-License-Identifier: MIT
#pragma once
// The keyboard watcher of this host: while the run owns the terminal, a
// thread of its own reads standard input as the keys come and records the
// requests they make. The terminal delivers bytes, not key presses, so the
// keys it knows are the bytes the terminal sends for them:
//
//   Ctrl+C (03h)  a break, paused or not; swallowed
//   Ctrl+S (13h)  the pause; while paused nothing more; swallowed
//   Ctrl+P (10h)  printer echo on or off; while paused it also ends the
//                 pause; swallowed
//   any other     while paused: ends the pause, swallowed; otherwise kept
//                 in the type-ahead, in order
//
// A key that sends several bytes (an arrow: ESC [ A) counts byte by byte;
// only its first byte ends a pause, the rest is swallowed with it.
//
// With standard input not a terminal there is nothing to watch.
//
// The thread is started once and stays for the life of the watcher: a stop
// only tells it to leave the terminal alone, and a start to take its keys
// again. Handing the keyboard to a command and back then costs no thread
// made and no wait for one to end, twice a run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keyboard/keyboard.h"

namespace kavelo {

class KeyboardWatch final : public Keyboard {
 public:
  explicit KeyboardWatch(int inputFd = 0);
  ~KeyboardWatch() override;
  KeyboardWatch(const KeyboardWatch&) = delete;
  KeyboardWatch& operator=(const KeyboardWatch&) = delete;

  void startWatch(KeyRequests& requests) override;
  void stopWatch() override;
  // A stop for good, once the run is over: the thread is told to end, and
  // is waited for only when the watcher goes, so that it ends meanwhile.
  // A start after it begins a new thread.
  void letGo();
  bool watching() const override;
  void discardTypeAhead() override;

  // The keys held, oldest first.
  std::string typeAhead() const;
  // Whether keys were lost since the type-ahead was last discarded: what
  // it holds then is not all that was typed.
  bool keysLost() const;

  // As many bytes as the type-ahead holds; later keys are lost.
  static constexpr std::size_t typeAheadCapacity = 32;

  // The descriptor the keys are read from, and whether it is the watcher's.
  struct KeyReader {
    int fd = -1;
    bool own = false;
  };

 private:
  enum class KeysRead { Some, None, Gone };
  KeysRead readKeys(KeyRequests& requests);
  void watch();
  void takeKey(std::uint8_t key, KeyRequests& requests);
  void wakeThread();
  void endThread();

  int inputFd_;
  bool inputIsTerminal_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  // Held while keys are read and taken, by whichever thread does it: once
  // a stop has cleared `watching_` under it, no key is read until the next
  // start.
  mutable std::mutex readLock_;
  bool watching_ = false;
  bool threadEnded_ = false;  // the terminal is gone, or could not be watched
  bool ending_ = false;       // the watcher itself goes
  KeyReader reader_;
  KeyRequests* requests_ = nullptr;
  // Set once a key has asked to end the pause, until the break check has
  // taken that request.
  bool pauseEndAsked_ = false;
  mutable std::mutex typeAheadLock_;
  std::string typeAhead_;
  bool keysLost_ = false;
};

}  // namespace kavelo
