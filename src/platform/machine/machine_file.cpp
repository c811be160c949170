// SPDX-License-Identifier: MIT
#include "platform/machine/machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_descriptor.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_write.h"
#include "platform/host/new_file.h"

namespace kavelo {

namespace {

// What the new file takes over: the old one's owner, mode and attributes
// (at the end of the user's own link, when it is one), or, for the first,
// the mode asked for. `old` is held while the new file is made.
NewFile::Likeness likenessOf(const HostPlace& old, mode_t firstMode) {
  struct stat info {};
  if (old.exists() && ::stat(old.entryPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid, old.entryPath()};
  }
  return {firstMode, NewFile::keepOwner, NewFile::keepGroup, {}};
}

}  // namespace

// A file behind a link of another user is not read: it counts as missing.
std::optional<std::string> readMachineFile(const std::filesystem::path& path, std::size_t largest) {
  HostDescriptor fd(openThroughTrustedLinks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 || text.size() + static_cast<std::size_t>(count) > largest) return std::nullopt;
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

DosStatus replaceMachineFile(const std::filesystem::path& path, std::string_view text, LastLink last,
                             mode_t firstMode, HostCalls& calls) {
  HostPlace place = HostPlace::find(path, last);
  if (!place.ok()) return dosStatusFromHostError(place.error(), HostStep::Create);
  HostPlace old = HostPlace::find(path, LastLink::Followed);
  NewFile file;
  if (int error = file.make(calls, place.path(), likenessOf(old, firstMode)); error != 0) {
    return dosStatusFromHostError(error, HostStep::Create);
  }
  if (!writeFully(calls, file.fd(), text)) return hostFailure(HostStep::Transfer);
  return file.putInPlace();
}

}  // namespace kavelo
