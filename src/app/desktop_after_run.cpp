// SPDX-License-Identifier: MIT
#include "app/desktop_after_run.h"

#include <unistd.h>

#include <utility>

#include "desktop/desktop_background.h"
#include "platform/host/journal_stream.h"

namespace kavelo {

namespace {

// Tells the desktop chosen at construction of the run's new picture, then, when standard error or
// standard output is the journal, writes there what came of it. A failure adds no line at that
// point.
bool toJournal(const EnvironmentLookup& environment) {
  std::optional<std::string> stream = environment("JOURNAL_STREAM");
  return isJournalStream(STDERR_FILENO, stream) || isJournalStream(STDOUT_FILENO, stream);
}

}  // namespace

// environment_ is declared before choice_, so it is filled first; the choice must read the member,
// as the parameter has been moved from.
DesktopAfterRun::DesktopAfterRun(EnvironmentLookup environment)
    : environment_(std::move(environment)), choice_(chooseDesktop(environment_)) {}

void DesktopAfterRun::tell(const std::optional<std::filesystem::path>& replaced, StreamOnDemand& errors) {
  DesktopOutcome outcome{DesktopTold::Nothing, choice_.named};
  const bool toTell = choice_.desktop != Desktop::None || choice_.request == DesktopRequest::Refused;
  if (toTell && replaced) {
    outcome = showOnDesktop(*replaced, choice_, environment_, errors());
  } else if (toTell) {
    outcome.detail = "the run made no new picture";
  }
  if (!toJournal(environment_)) return;
  switch (outcome.told) {
    case DesktopTold::Shown:
      // replaced holds a path here: the outcome starts as Nothing, and only showOnDesktop, called
      // with a picture, can change that.
      errors() << "kavelo: " << outcome.detail << " shows " << replaced->string() << '\n';
      break;
    case DesktopTold::Nothing:
      errors() << "kavelo: the desktop was not told: " << outcome.detail << '\n';
      break;
    case DesktopTold::Failed:
      break;  // its line is given
  }
}

}  // namespace kavelo
