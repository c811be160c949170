// SPDX-License-Identifier: MIT
#pragma once
// The keyboard while the run owns it: a watcher reads the keys as they come
// and turns the break, pause and printer-echo keys into requests. It only
// records them; the break check is where they take effect. Every other key
// stays in the watcher's type-ahead, in order.

namespace kavelo {

// Where the watcher records what the keys ask for. Called from the
// watcher's own thread, so every call only stores a flag.
class KeyRequests {
 public:
  virtual void requestBreak() = 0;
  virtual void requestPause() = 0;
  virtual void requestEcho() = 0;
  // The pause as the watcher must see it: set from the moment the break
  // check has taken the request that starts a pause until it takes the one
  // that ends it.
  virtual bool pausedForWatcher() const = 0;

 protected:
  ~KeyRequests() = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Starts watching the keys for `requests`; nothing when already watching
  // or when there is no keyboard to watch.
  virtual void startWatch(KeyRequests& requests) = 0;
  // Stops watching; returns once no key is read any more. Keys already
  // held stay in the type-ahead.
  virtual void stopWatch() = 0;
  virtual bool watching() const = 0;
  // Forgets every key the watcher holds.
  virtual void discardTypeAhead() = 0;
};

// A keyboard that never has a key: for a run without one.
class NoKeyboard final : public Keyboard {
 public:
  void startWatch(KeyRequests&) override {}
  void stopWatch() override {}
  bool watching() const override { return false; }
  void discardTypeAhead() override {}
};

}  // namespace kavelo
