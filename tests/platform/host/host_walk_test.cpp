// SPDX-License-Identifier: MIT
// The walk of host paths that follows only the links of the running user
// and of root: wherever a link stands on the path, whatever it leads to.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host_walk.h"
#include "support/temporary_machine.h"

namespace kavelo {
namespace {

constexpr uid_t nobodyUser = 65534;
constexpr uid_t strangerUser = 65533;

enum class Owner { Runner, Root, Stranger };

struct WalkCase {
  const char* name;
  // Links made under the test's folder, in this order: where, to what,
  // whose.
  struct Link {
    const char* at;
    const char* target;
    Owner owner;
  };
  std::vector<Link> links;
  const char* opened;  // the path opened, under the test's folder
  int error;           // 0 when it opens and reads "secret"
  uid_t runner;        // who opens it
};

void PrintTo(const WalkCase& walkCase, std::ostream* out) { *out << walkCase.name; }

uid_t ownerId(Owner owner, uid_t runner) {
  switch (owner) {
    case Owner::Runner:
      return runner;
    case Owner::Root:
      return 0;
    case Owner::Stranger:
      return strangerUser;
  }
  return runner;
}

// What `open` gives for the user: 0 when the descriptor reads "secret",
// else the error. Another user than this process's runs in a child.
int openedAs(uid_t user, const std::filesystem::path& path) {
  auto attempt = [&path]() {
    int fd = openThroughTrustedLinks(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char bytes[16] = {};
    ssize_t count = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    return count == 6 && std::string(bytes, 6) == "secret" ? 0 : -1;
  };
  if (user == ::geteuid()) return attempt();
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(255);
    int result = attempt();
    ::_exit(result < 0 ? 254 : result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 253;
}

class TrustedLinks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(TrustedLinks, AreFollowedWhereverTheyStandAndOthersAreRefused) {
  const WalkCase& walkCase = GetParam();
  bool needsRoot = walkCase.runner != ::geteuid();
  for (const WalkCase::Link& link : walkCase.links) needsRoot = needsRoot || link.owner != Owner::Runner;
  if (needsRoot && !testing::runningAsRoot())
    GTEST_SKIP() << "needs root: only the superuser makes links of other users or runs as another user";
  testing::TemporaryFolder folder(testing::Reach::AnyUser);
  const std::filesystem::path& base = folder.path();
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  // Open to the user who opens, whatever the umask.
  for (const char* made : {"outside", "outside/deeper", "machine", "machine/c"}) {
    std::filesystem::create_directories(base / made);
    ASSERT_EQ(::chmod((base / made).c_str(), 0755), 0);
  }
  for (const char* secret : {"outside/secret.txt", "outside/deeper/secret.txt"}) {
    std::ofstream(base / secret) << "secret";
    ASSERT_EQ(::chmod((base / secret).c_str(), 0644), 0);
  }
  for (const WalkCase::Link& link : walkCase.links) {
    std::filesystem::create_symlink(link.target, base / link.at);
    const uid_t owner = ownerId(link.owner, walkCase.runner);
    if (owner != ::geteuid()) {
      ASSERT_EQ(::lchown((base / link.at).c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
  }

  EXPECT_EQ(openedAs(walkCase.runner, base / walkCase.opened), walkCase.error);
}

std::vector<WalkCase> walkCases() {
  const uid_t self = ::geteuid();
  return {
      {"OwnLinkAtTheEnd", {{"machine/c/pic.jpg", "../../outside/secret.txt", Owner::Runner}}, "machine/c/pic.jpg", 0,
       self},
      {"OwnLinkAsAFolderOnTheWay", {{"machine/c/pics", "../../outside", Owner::Runner}}, "machine/c/pics/secret.txt",
       0, self},
      {"OwnLinksInARow",
       {{"machine/c/one", "two", Owner::Runner}, {"machine/c/two", "../../outside/deeper/", Owner::Runner}},
       "machine/c/one/secret.txt", 0, self},
      {"OwnLinkLoopIsALoop",
       {{"machine/c/one", "two", Owner::Runner}, {"machine/c/two", "one", Owner::Runner}}, "machine/c/one", ELOOP,
       self},
      {"StrangersLinkAtTheEnd", {{"machine/c/pic.jpg", "../../outside/secret.txt", Owner::Stranger}},
       "machine/c/pic.jpg", EACCES, self},
      {"StrangersLinkAsAFolderOnTheWay", {{"machine/c/pics", "../../outside", Owner::Stranger}},
       "machine/c/pics/secret.txt", EACCES, self},
      {"StrangersLinkAsTheDriveFolder", {{"machine/d", "../outside", Owner::Stranger}}, "machine/d/secret.txt",
       EACCES, self},
      {"StrangersLinkAtTheEndOfAnOwnLink",
       {{"machine/c/one", "two", Owner::Runner}, {"machine/c/two", "../../outside/secret.txt", Owner::Stranger}},
       "machine/c/one", EACCES, self},
      {"StrangersLinkInsideTheFolderAnOwnLinkLeadsTo",
       {{"outside/deeper/shared", "../secret.txt", Owner::Stranger},
        {"machine/c/pics", "../../outside/deeper", Owner::Runner}},
       "machine/c/pics/shared", EACCES, self},
      {"RootsLinkForAnOrdinaryUser", {{"machine/c/pic.jpg", "../../outside/secret.txt", Owner::Root}},
       "machine/c/pic.jpg", 0, nobodyUser},
      {"NobodysOwnLinkForNobody", {{"machine/c/pic.jpg", "../../outside/secret.txt", Owner::Runner}},
       "machine/c/pic.jpg", 0, nobodyUser},
      {"StrangersLinkForNobody", {{"machine/c/pic.jpg", "../../outside/secret.txt", Owner::Stranger}},
       "machine/c/pic.jpg", EACCES, nobodyUser},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustedLinks, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& param) { return std::string(param.param.name); });

// A place found is held: what is made there later lands in the folder the
// walk reached, even when a link has taken that folder's name since.
TEST(HostPlaceTest, IsTheFolderTheWalkReachedWhateverTakesItsNameLater) {
  testing::TemporaryFolder folder;
  const std::filesystem::path& base = folder.path();
  std::filesystem::create_directories(base / "windows");
  std::filesystem::create_directories(base / "elsewhere");
  HostPlace place = HostPlace::find(base / "windows/temp.jpg", LastLink::Followed);
  ASSERT_TRUE(place.ok());
  EXPECT_FALSE(place.exists());

  std::filesystem::rename(base / "windows", base / "moved");
  std::filesystem::create_symlink(base / "elsewhere", base / "windows");
  int fd = ::open(place.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << place.path();
  ::close(fd);
  EXPECT_TRUE(std::filesystem::exists(base / "moved/temp.jpg"));
  EXPECT_FALSE(std::filesystem::exists(base / "elsewhere/temp.jpg"));
}

// A link at the end leads the place to the file it names; a link that
// leads nowhere says so, and LastLink::Kept keeps the link itself.
TEST(HostPlaceTest, FollowsTheLastLinkOnlyWhenAsked) {
  testing::TemporaryFolder folder;
  const std::filesystem::path& base = folder.path();
  std::filesystem::create_directories(base / "outside");
  std::ofstream(base / "outside/wallpaper.jpg") << "picture";
  std::filesystem::create_symlink("outside/wallpaper.jpg", base / "temp.jpg");
  std::filesystem::create_symlink("outside/gone.jpg", base / "dangling.jpg");

  HostPlace followed = HostPlace::find(base / "temp.jpg", LastLink::Followed);
  ASSERT_TRUE(followed.ok());
  EXPECT_TRUE(followed.exists());
  EXPECT_TRUE(followed.reachedThroughLink());
  EXPECT_EQ(followed.name(), "wallpaper.jpg");

  HostPlace kept = HostPlace::find(base / "temp.jpg", LastLink::Kept);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.name(), "temp.jpg");
  EXPECT_FALSE(kept.reachedThroughLink());

  HostPlace dangling = HostPlace::find(base / "dangling.jpg", LastLink::Followed);
  ASSERT_TRUE(dangling.ok());
  EXPECT_FALSE(dangling.exists());
  EXPECT_TRUE(dangling.reachedThroughLink());
  EXPECT_EQ(dangling.name(), "gone.jpg");
}

}  // namespace
}  // namespace kavelo
