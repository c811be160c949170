// SPDX-License-Identifier: MIT
#pragma once
// Whether a descriptor is systemd's journal: a service's standard output
// and error are a stream socket to journald, which names it in
// JOURNAL_STREAM as "device:inode". The journal keeps a line per message;
// a line holding a carriage return it stores as binary.

#include <optional>
#include <string>

namespace kavelo {

// `journalStream` is JOURNAL_STREAM's value, if set.
bool isJournalStream(int fd, const std::optional<std::string>& journalStream);

// Text for the journal, fed in pieces: a CR or LF ends a line, a line with
// nothing in it is left out, and the control bytes that would make the
// journal store it as binary (all but TAB) are dropped.
class JournalLines {
 public:
  std::string feed(std::string_view bytes);

 private:
  bool lineHasText_ = false;
};

}  // namespace kavelo
