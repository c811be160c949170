// SPDX-License-Identifier: MIT
#include "platform/host/descriptor_stream.h"

#include <unistd.h>

#include <cerrno>

namespace kavelo {

// Carries stream input and output over plain read(2) and write(2). Single characters and blocks
// leave through one loop, which goes on after short or interrupted writes, while input is fetched
// again only once the buffer has been used up.
std::streamsize DescriptorStreambuf::xsputn(const char* bytes, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, bytes + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

DescriptorStreambuf::int_type DescriptorStreambuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // No put area is set, so each character put singly comes here and costs one write.
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

DescriptorStreambuf::int_type DescriptorStreambuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const ssize_t got = ::read(fd_, input_, sizeof input_);
  if (got <= 0) return traits_type::eof();
  setg(input_, input_, input_ + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace kavelo
