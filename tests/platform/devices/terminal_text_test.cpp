// SPDX-License-Identifier: MIT
// Plain text for a terminal of the host: which bytes are shown as glyphs
// and which act, and which outputs get their bytes as they are.

#include "platform/devices/terminal_text.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

using namespace std::string_literals;

TEST(TerminalTextTest, ControlBytesShowAsTheirGlyphsAndPlainTextStays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {"plain text", "Achtergrond wordt: bos.jpg", "Achtergrond wordt: bos.jpg", "Achtergrond wordt: bos.jpg"},
      {"the bytes plain text is made of", "a\r\nb\tc\bd\a", "a\r\nb\tc\bd\a", "a\r\nb\tc\bd\a"},
      {"a title sequence", "\x1b]2;pwned\a", "\u2190]2;pwned\a", "?]2;pwned\a"},
      {"a clear screen", "\x1b[2J", "\u2190[2J", "?[2J"},
      {"every other control byte", "\x01\x0b\x0c\x0e\x1a\x1f\x7f", "\u263A\u2642\u2640\u266B\u2192\u25BC\u2302",
       "???????"},
      {"NUL", "a\0b"s, "a b", "a?b"},
      {"bytes above 7Fh", "\x81\xe9\xff", "\x81\xe9\xff", "\x81\xe9\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withControlBytesShown(c.bytes, GlyphSet::Utf8), c.utf8);
    EXPECT_EQ(withControlBytesShown(c.bytes, GlyphSet::Ascii), c.ascii);
  }
}

TEST(TerminalTextTest, OnlyATerminalThatIsNoScreenOfARunGetsControlBytesShown) {
  testing::TemporaryFolder folder;
  const int file = ::open((folder.path() / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(controlBytesFor(file), ControlBytes::AsWritten);
  EXPECT_EQ(controlBytesFor(pipeEnds[1]), ControlBytes::AsWritten);
  EXPECT_EQ(controlBytesFor(devNull), ControlBytes::AsWritten);
  for (int fd : {file, pipeEnds[0], pipeEnds[1], devNull}) ::close(fd);

  testing::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  EXPECT_EQ(controlBytesFor(terminal.device()), ControlBytes::Shown);
  // As the run sets up the pseudo-terminal of a command on its screen.
  termios mode = terminal.settings();
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(terminal.device(), TCSANOW, &mode), 0);
  EXPECT_EQ(controlBytesFor(terminal.device()), ControlBytes::AsWritten);
  // A terminal that only echoes nothing (a password prompt's) is no screen.
  mode.c_oflag |= OPOST;
  ASSERT_EQ(::tcsetattr(terminal.device(), TCSANOW, &mode), 0);
  EXPECT_EQ(controlBytesFor(terminal.device()), ControlBytes::Shown);
}

}  // namespace
}  // namespace kavelo
