// SPDX-License-Identifier: MIT
#include "platform/host/user_database.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "platform/host/host_descriptor.h"

namespace kavelo {

namespace {

// A database larger than this is not one a host keeps in a file, and a
// tool that says more is not answering for one user.
constexpr std::size_t largestText = 16 * 1024 * 1024;

// Everything the descriptor gives, up to the limit; nothing when a read
// fails.
std::optional<std::string> readAll(int fd) {
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > largestText) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<HostUser> userInText(std::string_view text, uid_t user) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto found = userInEntry(line, user)) return found;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<HostUser> userInFile(const std::filesystem::path& file, uid_t user) {
  HostDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  const std::optional<std::string> text = readAll(fd.get());
  if (!text) return std::nullopt;
  return userInText(*text, user);
}

// getent's answer for the user: its output when it ended well, nothing
// when it could not start, failed or knows no such user (status 2).
std::optional<std::string> askGetent(const std::filesystem::path& program, uid_t user) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return std::nullopt;
  HostDescriptor reading(answer[0]);
  HostDescriptor writing(answer[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, writing.get(), 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // With no signal blocked, whatever the caller holds back.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string number = std::to_string(user);
  std::string name = "getent";
  std::string database = "passwd";
  char* argv[] = {name.data(), database.data(), number.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t child = -1;
  const int started = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (started != 0) return std::nullopt;
  writing.reset();
  std::optional<std::string> text = readAll(reading.get());
  reading.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace

std::optional<HostUser> userInEntry(std::string_view line, uid_t user) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view fields[7];
  std::size_t count = 0;
  for (;;) {
    const std::size_t colon = line.find(':');
    if (count == 6 || colon == std::string_view::npos) {
      fields[count++] = line;
      break;
    }
    fields[count++] = line.substr(0, colon);
    line.remove_prefix(colon + 1);
  }
  if (count < 6 || fields[0].empty()) return std::nullopt;
  // "+" and "-" lines are the old NIS hooks, not users.
  if (fields[0].front() == '+' || fields[0].front() == '-') return std::nullopt;
  const std::string_view number = fields[2];
  uid_t found = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), found);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || found != user) {
    return std::nullopt;
  }
  return HostUser{std::string(fields[0]), std::string(fields[5])};
}

std::optional<HostUser> lookUpUser(uid_t user, const UserSources& sources) {
  if (auto found = userInFile(sources.passwdFile, user)) return found;
  for (const std::filesystem::path& program : sources.getentPrograms) {
    if (::access(program.c_str(), X_OK) != 0) continue;
    const std::optional<std::string> answer = askGetent(program, user);
    return answer ? userInText(*answer, user) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kavelo
