// SPDX-License-Identifier: MIT
#include "support/process_as_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace kavelo::testing {

namespace {

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged while it is used. The null at the end is what execve needs to find the end of
// argv and of the environment.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Whether the user may start the program at this path.
bool userCanRun(const std::string& path, uid_t user, gid_t group) {
  // The question is put in a child because a process that has given up the superuser's identity
  // cannot take it back. The child answers by exit status: 0 for yes, 1 for no, 2 when it could
  // not become the user.
  pid_t child = ::fork();
  if (child == 0) {
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups. access() judges by the real user, which setuid changes too when the
    // superuser calls it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(2);
    ::_exit(::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string copyThatUserCanRun(const std::string& binary, const std::filesystem::path& folder, uid_t user,
                               gid_t group) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::path copy = folder / std::filesystem::path(binary).filename();
  std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing, error);
  // A folder that could not be made shows here as well, since the copy into it then fails. The
  // modes are set outright because the umask may have narrowed those of a new folder.
  if (error || ::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) return {};
  return userCanRun(copy.string(), user, group) ? copy.string() : std::string();
}

ProcessResult runProcessAsUser(const std::string& binary, const ProcessOptions& options, uid_t user, gid_t group,
                               const std::vector<gid_t>& memberOf) {
  char inputName[] = "/tmp/kavelo-process-XXXXXX";
  char outputName[] = "/tmp/kavelo-process-XXXXXX";
  char errorName[] = "/tmp/kavelo-process-XXXXXX";
  // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on 0, 1 and 2
  // do not carry the flag and stay open.
  int input = ::mkostemp(inputName, O_CLOEXEC);
  int output = ::mkostemp(outputName, O_CLOEXEC);
  const bool captureErrors = options.errorStream == ErrorStream::Captured;
  int errors = captureErrors ? ::mkostemp(errorName, O_CLOEXEC) : -1;
  ProcessResult result;
  if (input >= 0 && output >= 0) {
    // Writing leaves the offset at the end, and the child's standard input shares that offset.
    // Without the seek back to 0 the program would meet the end of its input at once.
    ssize_t ignored = ::write(input, options.standardInput.data(), options.standardInput.size());
    (void)ignored;
    ::lseek(input, 0, SEEK_SET);

    // Everything the child needs is made before the fork: after it, only
    // plain system calls.
    std::vector<std::string> argvStrings{binary};
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envStrings = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointersTo(argvStrings);
    std::vector<char*> envp = pointersTo(envStrings);

    pid_t child = ::fork();
    if (child == 0) {
      // mkostemp makes files only their owner can open, but descriptors that are already open keep
      // working after the change of user.
      if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0) ::_exit(126);
      if (errors >= 0 && ::dup2(errors, 2) < 0) ::_exit(126);
      if (::setgroups(memberOf.size(), memberOf.data()) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
        ::_exit(126);
      }
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(126);
    }
    if (child > 0) {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      // A program ended by signal 9 gives 137. If no child was started, exitStatus keeps its
      // initial -1.
      result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
  std::ifstream in(outputName, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(inputName);
  std::remove(outputName);
  if (captureErrors) {
    if (errors >= 0) ::close(errors);
    std::ifstream errorsIn(errorName, std::ios::binary);
    result.errorOutput.assign(std::istreambuf_iterator<char>(errorsIn), std::istreambuf_iterator<char>());
    std::remove(errorName);
  }
  return result;
}

}  // namespace kavelo::testing
