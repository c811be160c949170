// SPDX-License-Identifier: MIT
// Text for systemd's journal: which descriptor is the journal, and the run's
// DOS text made into lines the journal keeps as text.

#include "platform/host/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Checks two separate things: isJournalStream, with real open files and the device and inode
// numbers fstat gives for one of them, and JournalLines, with DOS text fed piece by piece and the
// returned text joined. Each row of text gets a JournalLines of its own, since a line end can be
// split between feeds.
TEST(JournalStreamTest, IsTheDescriptorThatJournalStreamNamesByDeviceAndInode) {
  testing::TemporaryFolder folder;
  int file = ::open((folder.path() / "stream").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  // Made in the same folder as the first, so the inode has to tell the two apart.
  int other = ::open((folder.path() / "other").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_GE(other, 0);
  struct stat info {};
  ASSERT_EQ(::fstat(file, &info), 0);
  std::string named = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  EXPECT_TRUE(isJournalStream(file, named));
  EXPECT_FALSE(isJournalStream(other, named));
  for (const char* wrong : {"", ":", "12", "x:y", "1:2:3", " 1:2"}) EXPECT_FALSE(isJournalStream(file, std::string(wrong))) << wrong;
  EXPECT_FALSE(isJournalStream(file, std::nullopt));
  ::close(file);
  ::close(other);
}

TEST(JournalStreamTest, DosTextBecomesLinesWithoutBlankOnesOrControlBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string lines;
  };
  // In the row of pieces, "\r" ends the line, and the "\n" and "\r\n" fed after it add no empty
  // line. Only the escape byte itself goes, so "[0m" stays as text.
  const std::vector<Case> cases = {
      {"CR LF line ends", {"Er zijn 12\r\nRND 3\r\n"}, "Er zijn 12\nRND 3\n"},
      {"blank lines are left out", {"\r\n\r\n  KAVELO\r\n\r\nklaar\r\n"}, "  KAVELO\nklaar\n"},
      {"a CR alone ends a line too", {"een\rtwee\n"}, "een\ntwee\n"},
      {"a line across pieces", {"Achtergrond ", "wordt: ", "bos.jpg", "\r", "\n", "\r\n"},
       "Achtergrond wordt: bos.jpg\n"},
      {"control bytes go, a tab stays", {"a\x07" "b\x1B[0m\tc\x7F\r\n"}, "ab[0m\tc\n"},
      {"a last line without its end is kept", {"\r\n1 file(s) copied"}, "1 file(s) copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalLines journal;
    std::string lines;
    // Nothing is flushed after the last piece, so feed itself has to hand out a line that has no
    // end yet.
    for (const std::string& piece : c.pieces) lines += journal.feed(piece);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace kavelo
