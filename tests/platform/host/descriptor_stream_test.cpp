// SPDX-License-Identifier: MIT
// The streams over a descriptor: what is written arrives at once and a
// write that fails fails the stream; what is read comes line by line, and
// the end of the input, or a read cut short by a signal, ends it.

#include "platform/host/descriptor_stream.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kavelo {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  void closeWriter() {
    ::close(ends[1]);
    ends[1] = -1;
  }
  std::string readAll() {
    closeWriter();
    std::string bytes;
    char chunk[256];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  int ends[2] = {-1, -1};
};

TEST(DescriptorStreamTest, WrittenBytesArriveWithoutAFlush) {
  Pipe pipe;
  DescriptorOutputStream out(pipe.ends[1]);
  out << "kavelo-command: " << 42 << '\n';
  EXPECT_TRUE(out);
  EXPECT_EQ(pipe.readAll(), "kavelo-command: 42\n");
}

TEST(DescriptorStreamTest, FailedWriteFailsTheStream) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  DescriptorOutputStream out(full);
  out << "the usage";
  EXPECT_FALSE(out);
  ::close(full);
}

TEST(DescriptorStreamTest, LinesAreReadUntilTheEndOfTheInput) {
  Pipe pipe;
  const std::string typed = "cd c:\\windows\r\ndir\nlast line without an end";
  ASSERT_EQ(::write(pipe.ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  pipe.closeWriter();
  DescriptorInputStream in(pipe.ends[0]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"cd c:\\windows\r", "dir", "last line without an end"}));
}

volatile sig_atomic_t alarms = 0;
void noteAlarm(int) { alarms = alarms + 1; }

// A signal whose handler does not restart the read ends the input, so that
// a session waiting for a line ends at an end signal.
TEST(DescriptorStreamTest, ReadCutShortBySignalEndsTheInput) {
  Pipe pipe;  // the writer stays open: the read would wait for ever
  struct sigaction action {};
  action.sa_handler = noteAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &before), 0);
  alarms = 0;
  // Sent to this very thread until its read has ended: one that comes
  // before the read begins cuts nothing short. A read that goes on through
  // the signals is ended after two seconds by the end of the input, and
  // fails the test rather than holding it up.
  const pthread_t reader = ::pthread_self();
  std::atomic<bool> readEnded{false};
  std::atomic<bool> gaveUp{false};
  std::thread sender([&] {
    for (int sent = 0; !readEnded.load(); ++sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (readEnded.load()) break;
      if (sent == 40) {
        gaveUp.store(true);
        pipe.closeWriter();
        break;
      }
      ::pthread_kill(reader, SIGALRM);
    }
  });
  DescriptorInputStream in(pipe.ends[0]);
  const int first = in.get();
  readEnded.store(true);
  sender.join();
  ::sigaction(SIGALRM, &before, nullptr);
  ASSERT_GE(alarms, 1) << "no signal came";
  EXPECT_FALSE(gaveUp.load()) << "the read went on through the signals";
  EXPECT_EQ(first, std::char_traits<char>::eof());
  EXPECT_TRUE(in.eof());
}

}  // namespace
}  // namespace kavelo
