// SPDX-License-Identifier: MIT
#pragma once
// The desktop after a run: chosen before the run, so that a session with
// no desktop to tell (KAVELO_DESKTOP=none, none found) costs nothing after
// it but the watch of temp.jpg; told of the new picture when the run left
// one. Under systemd, where
// the output is the journal, one line says which file which desktop now
// shows, or why none does.

#include <filesystem>
#include <optional>

#include "desktop/desktop_choice.h"
#include "platform/host/descriptor_stream.h"
#include "platform/machine/environment.h"

namespace kavelo {

class DesktopAfterRun {
 public:
  explicit DesktopAfterRun(EnvironmentLookup environment);

  // `replaced`: the new temp.jpg the run made, or nothing. `errors` is
  // made only for a line to write there.
  void tell(const std::optional<std::filesystem::path>& replaced, StreamOnDemand& errors);

 private:
  EnvironmentLookup environment_;
  DesktopChoice choice_;
};

}  // namespace kavelo
