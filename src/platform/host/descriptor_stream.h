// SPDX-License-Identifier: MIT
#pragma once
// C++ streams over a descriptor, for the programs' standard input, output
// and error, made only where a program has something to read or write
// there. std::cin, std::cout and std::cerr are made, with the whole of the
// C++ library's locale, at the start of every program that names them:
// some 25 pages and a tenth of a millisecond at each start, and a run
// starts the command interpreter twice.
//
// Writes go straight to the descriptor, nothing held back. Reads take
// what one read(2) gives; an interrupted read is the end of the input, as
// it is for the C library's streams, so that a signal that cuts a read
// short ends a program waiting for a line.

#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>

namespace kavelo {

class DescriptorStreambuf final : public std::streambuf {
 public:
  explicit DescriptorStreambuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int_type underflow() override;

 private:
  int fd_;
  char input_[4096];
};

class DescriptorOutputStream final : public std::ostream {
 public:
  explicit DescriptorOutputStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  DescriptorStreambuf buffer_;
};

class DescriptorInputStream final : public std::istream {
 public:
  explicit DescriptorInputStream(int fd) : std::istream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  DescriptorStreambuf buffer_;
};

// The stream of a descriptor, made the first time it is asked for.
class StreamOnDemand {
 public:
  explicit StreamOnDemand(int fd) : fd_(fd) {}
  StreamOnDemand(const StreamOnDemand&) = delete;
  StreamOnDemand& operator=(const StreamOnDemand&) = delete;

  std::ostream& operator()() {
    if (!stream_) stream_.emplace(fd_);
    return *stream_;
  }

 private:
  int fd_;
  std::optional<DescriptorOutputStream> stream_;
};

}  // namespace kavelo
