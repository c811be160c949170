// SPDX-License-Identifier: MIT
#include "app/desktop_after_run.h"

#include <unistd.h>

#include <utility>

#include "desktop/desktop_background.h"
#include "platform/host/journal_stream.h"

namespace kavelo {

namespace {

bool toJournal(const EnvironmentLookup& environment) {
  std::optional<std::string> stream = environment("JOURNAL_STREAM");
  return isJournalStream(STDERR_FILENO, stream) || isJournalStream(STDOUT_FILENO, stream);
}

}  // namespace

DesktopAfterRun::DesktopAfterRun(const MachineFolder& machine, EnvironmentLookup environment)
    : environment_(std::move(environment)), choice_(chooseDesktop(environment_)) {
  if (choice_.desktop != Desktop::None || choice_.request == DesktopRequest::Refused) picture_.emplace(machine);
}

void DesktopAfterRun::tell(PictureMade made, std::ostream& errors) {
  DesktopOutcome outcome{DesktopTold::Nothing, choice_.named};
  std::optional<std::filesystem::path> replaced;
  if (picture_ && made == PictureMade::Maybe) replaced = picture_->replacedPicture();
  if (replaced) {
    outcome = showOnDesktop(*replaced, choice_, environment_, errors);
  } else if (picture_) {
    outcome.detail = "the run made no new picture";
  }
  if (!toJournal(environment_)) return;
  switch (outcome.told) {
    case DesktopTold::Shown:
      errors << "kavelo: " << outcome.detail << " shows " << replaced->string() << '\n';
      break;
    case DesktopTold::Nothing:
      errors << "kavelo: the desktop was not told: " << outcome.detail << '\n';
      break;
    case DesktopTold::Failed:
      break;  // its line is given
  }
  errors.flush();
}

}  // namespace kavelo
