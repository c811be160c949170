// SPDX-License-Identifier: MIT
#pragma once
// The desktop after a run: chosen before the run, so that a session with
// no desktop to tell (KAVELO_DESKTOP=none, none found) costs nothing after
// it; told of the new picture when the run left one. Under systemd, where
// the output is the journal, one line says which file which desktop now
// shows, or why none does.

#include <optional>
#include <ostream>

#include "app/picture_watch.h"
#include "desktop/desktop_choice.h"
#include "platform/machine/environment.h"
#include "platform/machine/machine_folder.h"

namespace kavelo {

// Whether the run may have made a new picture: only one that went to its
// end can have.
enum class PictureMade : std::uint8_t { Maybe, No };

class DesktopAfterRun {
 public:
  DesktopAfterRun(const MachineFolder& machine, EnvironmentLookup environment);

  void tell(PictureMade made, std::ostream& errors);

 private:
  EnvironmentLookup environment_;
  DesktopChoice choice_;
  std::optional<PictureWatch> picture_;
};

}  // namespace kavelo
