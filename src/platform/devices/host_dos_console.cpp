// SPDX-License-Identifier: MIT
#include "platform/devices/host_dos_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/host/host_signals.h"
#include "platform/host/host_write.h"

namespace kavelo {
namespace {

// What DOS reports for CON, NUL, another character device and a file on
// drive C: that has not been written yet.
constexpr std::uint16_t consoleInformation = 0x80D3;
constexpr std::uint16_t nulInformation = 0x80C4;
constexpr std::uint16_t characterDeviceInformation = 0x80C0;
constexpr std::uint16_t fileOnDriveC = 0x0002;

// Keys after an ESC that arrive within this time belong to the same key
// (an arrow or function key sends several bytes).
constexpr int keySequenceMilliseconds = 30;

bool isNullDevice(const struct stat& info) {
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && null.st_rdev == info.st_rdev;
}

}  // namespace

HostDosConsole::HostDosConsole(VideoBios& screen, const std::filesystem::path& machineFolder, HostStreams streams)
    : screen_(screen),
      printer_(printerFileOf(machineFolder)),
      streams_(streams),
      outputIsConsole_(streams.device == OutputDevice::Detect ? ::isatty(streams.output) == 1
                                                               : streams.device == OutputDevice::Console),
      controls_(outputIsConsole_ ? ControlBytes::AsWritten : controlBytesFor(streams.output)),
      glyphs_(glyphSetFromEnvironment()),
      inputIsTerminal_(::isatty(streams.input) == 1) {}

std::uint16_t HostDosConsole::deviceInformation(int handle) {
  const int fd = handle == 0 ? streams_.input : handle == 1 ? streams_.output : handle;
  if (handle == 1 && streams_.device != OutputDevice::Detect) {
    return outputIsConsole_ ? consoleInformation : fileOnDriveC;
  }
  if (::isatty(fd) == 1) return consoleInformation;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fileOnDriveC;
  if (!S_ISCHR(info.st_mode)) return fileOnDriveC;  // files, and pipes, which DOS makes files of
  return isNullDevice(info) ? nulInformation : characterDeviceInformation;
}

void HostDosConsole::writeOutput(std::string_view bytes) {
  if (!outputIsConsole_) {
    writeToHost(bytes);
    return;
  }
  writeToScreen(bytes);
  screen_.present();
}

void HostDosConsole::writeToScreen(std::string_view bytes) {
  const VideoModeState mode = screen_.videoMode();
  const int columns = mode.columns;
  const int rows = screen_.fontRowsLessOne(24) + 1;
  const std::uint8_t page = mode.activePage;
  const std::size_t pageStart = static_cast<std::size_t>(page) * screen_.pageBytes();
  const std::span<std::uint8_t> memory = screen_.textMemory();
  const CursorReading cursor = screen_.readCursor(page);
  int row = std::min<int>(cursor.row, rows - 1);
  int column = cursor.column;

  auto cellAt = [&](int r, int c) {
    return pageStart + (static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)) * 2;
  };
  auto lineFeed = [&] {
    if (row + 1 < rows) {
      ++row;
      return;
    }
    // The row brought in takes the attribute of the cell under the cursor.
    const std::size_t under = cellAt(row, std::min(column, columns - 1)) + 1;
    const std::uint8_t fill = under < memory.size() ? memory[under] : 0x07;
    screen_.scrollUp(1, {0, 0, static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1)}, fill);
  };
  auto put = [&](std::uint8_t character) {
    if (column >= columns) {
      column = 0;
      lineFeed();
    }
    // The console driver writes the character only; the cell keeps its
    // attribute.
    const std::size_t at = cellAt(row, column);
    if (at < memory.size()) memory[at] = character;
    if (++column >= columns) {
      column = 0;
      lineFeed();
    }
  };

  for (const char byte : bytes) {
    const auto code = static_cast<std::uint8_t>(byte);
    switch (code) {
      case 0x07:
        screen_.setCursorPosition(page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
        ringBell();
        break;
      case 0x08:
        if (column > 0) --column;
        break;
      case 0x09:
        do {
          put(' ');
        } while (column % 8 != 0);
        break;
      case 0x0A:
        lineFeed();
        break;
      case 0x0D:
        column = 0;
        break;
      default:
        put(code);
        break;
    }
  }
  screen_.setCursorPosition(page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

void HostDosConsole::writeToHost(std::string_view bytes) {
  if (controls_ == ControlBytes::Journal) {
    if (!writeFully(streams_.output, journal_.feed(bytes))) outputLost_ = true;
    return;
  }
  if (controls_ == ControlBytes::Shown) {
    if (!writeFully(streams_.output, withControlBytesShown(bytes, glyphs_))) outputLost_ = true;
    return;
  }
  if (!writeFully(streams_.output, bytes)) outputLost_ = true;
}

DosStatus HostDosConsole::writePrinter(std::uint8_t byte) { return printer_.write(byte); }

void HostDosConsole::ringBell() {
  if (outputIsConsole_) screen_.present();
  writeToHost("\a");
}

void HostDosConsole::discardTypeAhead() {
  if (!inputIsTerminal_ || !outputIsConsole_) return;
  ::tcflush(streams_.input, TCIFLUSH);
  std::array<std::uint8_t, 64> bytes{};
  pollfd ready{streams_.input, POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    if (::read(streams_.input, bytes.data(), bytes.size()) <= 0) break;
  }
}

// A signal ends the wait as a key would: the run's end signals only arrive
// to end it, and the wait must not outlast them. Any other signal that
// cuts the wait short (a new window size, going on after a stop) has the
// screen drawn again before the wait goes on. They are held off while the
// wait is entered, so one that comes just before it is not missed.
bool HostDosConsole::readKeyByte(std::uint8_t& byte) {
  const sigset_t waking = waitSignalSet();
  sigset_t before;
  for (;;) {
    pthread_sigmask(SIG_BLOCK, &waking, &before);
    if (pendingEndSignal() != 0) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return false;
    }
    idle();
    // In the background the keys are the shell's: the run waits, as any
    // job does, until it is in the front again. The screen looks again
    // now and then meanwhile (see Terminal::takeRedrawRequest).
    const pid_t front = inputIsTerminal_ ? ::tcgetpgrp(streams_.input) : -1;
    const bool keysOurs = front < 0 || front == ::getpgrp();
    pollfd ready{keysOurs ? streams_.input : -1, POLLIN, 0};
    timespec lookAgain{0, 100'000'000};
    const int waited = ::ppoll(&ready, 1, &lookAgain, &before);
    const int waitError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (waited < 0 && waitError == EINTR) continue;
    if (waited < 0) return false;
    if (waited == 0) continue;
    // Keys someone else took between the poll and now (the shell, the run
    // having gone to the background) must not leave the read waiting.
    int waiting = 0;
    if (inputIsTerminal_ && (ready.revents & (POLLHUP | POLLERR)) == 0 &&
        ::ioctl(streams_.input, FIONREAD, &waiting) == 0 && waiting == 0)
      continue;
    const ssize_t got = ::read(streams_.input, &byte, 1);
    if (got == 1) return true;
    if (got == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  }
}

void HostDosConsole::idle() {
  if (outputIsConsole_) screen_.present();
}

std::uint8_t HostDosConsole::awaitFreshKey() {
  if (outputIsConsole_) screen_.present();
  discardTypeAhead();
  std::uint8_t byte = 0;
  if (!readKeyByte(byte)) return 0;
  if (byte != 0x1B || !inputIsTerminal_) return byte;
  std::array<std::uint8_t, 16> rest{};
  pollfd ready{streams_.input, POLLIN, 0};
  while (::poll(&ready, 1, keySequenceMilliseconds) > 0 && (ready.revents & POLLIN) != 0) {
    if (::read(streams_.input, rest.data(), rest.size()) <= 0) break;
  }
  return byte;
}

void HostDosConsole::relayOutput(int fd) {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got > 0) {
      writeOutput(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    return;
  }
}

}  // namespace kavelo
