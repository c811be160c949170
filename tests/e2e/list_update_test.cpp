// SPDX-License-Identifier: MIT
// kavelo --update-list on folders a test makes: the list made and mended
// from the pictures in c/windows, as every run then reads it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.h"
#include "support/numbered_pictures.h"
#include "support/picture_machine.h"
#include "support/process.h"
#include "support/temporary_machine.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built kavelo --update-list against a temporary machine and compares its exit status,
// its two output streams and the exact bytes of the list it leaves. A test puts pictures in
// c/windows, may set an old list first, and then updates; some follow with a plain run, to see
// that the list made is one a run accepts. The later tests set the update against something
// outside it: a list behind a symbolic link, a held state.lock, and runs and reads in other
// threads. Nothing here makes c/windows beforehand, so a test that puts no file has no folder of
// pictures.
struct Machine : PictureMachine {
  ProcessResult update() const { return kavelo({"--update-list"}); }
  ProcessResult run() const { return kavelo(); }
};

// Near misses that must stay out of the list: another extension, a picture extension that is not
// the last one, the file a run copies to in two cases, and a name that is an extension without a
// dot.
const std::vector<std::string> nonPictures = {"notes.txt", "foto.jpg.bak", "temp.jpg", "TEMP.JPG", "jpg"};

TEST(ListUpdateTest, MakesAndMendsTheListFromTheFolder) {
  struct Case {
    const char* name;
    // No value means that there is no list file at all before the update.
    std::optional<std::string> oldList;
    std::vector<std::string> pictures;
    std::string list;
    std::string said;
  };
  // The second case, traced: of five old lines weg.jpg and ook weg.png have no file, so 2 are
  // gone; the other three keep their order; b.png and a.png are new and follow sorted by name,
  // which makes 5. New names sort by byte, capitals first, so Strand.PNG comes before anim.gif in
  // the first case.
  const std::vector<Case> cases = {
      {"a first list: every kind whatever its case, blanks quoted, new ones by name",
       std::nullopt,
       {"zee.jpg", "IMG_0001.JPG", "met spatie.jpg", "Strand.PNG", "klein.Jpg", "anim.gif", "oud.bmp", "nieuw.webp",
        "foto.jpeg"},
       "IMG_0001.JPG\r\nStrand.PNG\r\nanim.gif\r\nfoto.jpeg\r\nklein.Jpg\r\n\"met spatie.jpg\"\r\nnieuw.webp\r\noud.bmp\r\n"
       "zee.jpg\r\n",
       "the list now holds 9 pictures: 9 new, 0 gone\n"},
      {"kept in their old order, the gone dropped, the new after them",
       "zee.jpg\r\nweg.jpg\r\n\"met spatie.jpg\"\r\nIMG_0001.JPG\r\nook weg.png\r\n",
       {"zee.jpg", "met spatie.jpg", "IMG_0001.JPG", "b.png", "a.png"},
       "zee.jpg\r\n\"met spatie.jpg\"\r\nIMG_0001.JPG\r\na.png\r\nb.png\r\n",
       "the list now holds 5 pictures: 2 new, 2 gone\n"},
      {"a list with LF line ends, blank lines and a name without its quotes",
       "b.jpg\n\nmet spatie.jpg\na.jpg\n",
       {"a.jpg", "b.jpg", "met spatie.jpg"},
       "b.jpg\r\n\"met spatie.jpg\"\r\na.jpg\r\n",
       "the list now holds 3 pictures: 0 new, 0 gone\n"},
      {"a line in another case than the file is the file, and stays as it is",
       "img_0001.jpg\r\n",
       {"IMG_0001.JPG"},
       "img_0001.jpg\r\n",
       "the list now holds 1 picture: 0 new, 0 gone\n"},
      {"temp.jpg in the old list is dropped", "temp.jpg\r\nzee.jpg\r\n", {"zee.jpg"}, "zee.jpg\r\n",
       "the list now holds 1 picture: 0 new, 1 gone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.put(c.pictures);
    machine.put(nonPictures);
    fs::create_directories(machine.windows() / "map.jpg");  // a folder is no picture
    if (c.oldList) machine.setList(*c.oldList);
    ProcessResult update = machine.update();
    EXPECT_EQ(update.exitStatus, 0) << update.errorOutput;
    EXPECT_EQ(update.output, c.said);
    EXPECT_EQ(update.errorOutput, "");
    // Bytes are compared, not names, so that the CR LF line ends and the quotes around a name with
    // a blank count too.
    EXPECT_EQ(machine.listBytes(), c.list);
    // Once more changes nothing.
    ProcessResult again = machine.update();
    // What is said is not compared here, as the counts differ the second time: a first list's 9
    // new pictures are no longer new.
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(machine.listBytes(), c.list);
  }
}

TEST(ListUpdateTest, PastFiveHundredTheLeftOutAreNamedAndTheStatusSaysSo) {
  Machine machine;
  // One more than a list holds. Status 1 does not mean that nothing was done: the first 500 by
  // name are still written.
  std::vector<std::string> names = numberedNames(501);
  machine.put(names);
  ProcessResult update = machine.update();
  EXPECT_EQ(update.exitStatus, 1);
  EXPECT_EQ(update.output, "the list now holds 500 pictures: 500 new, 0 gone\n");
  EXPECT_EQ(update.errorOutput, "kavelo: 1 picture left out, as a list holds at most 500:\n  achtergrond-501.jpg\n");
  // The last name, achtergrond-501.jpg, is the one left out, so the names that remain are the list
  // expected.
  names.pop_back();
  EXPECT_EQ(machine.listBytes(), crLfLines(names));
  // A list of exactly 500 lines is still one a run takes.
  EXPECT_EQ(machine.run().exitStatus, 0);
}

TEST(ListUpdateTest, NamesCopyCannotBeGivenAreLeftOutAndNamed) {
  Machine machine;
  // In DOS con is a device whatever its extension, a double quote would end the quoted name, and a
  // backslash separates folders. A Linux folder can hold files with such names.
  machine.put({"zee.jpg", "con.jpg", "a\"b.jpg", "a\\b.png"});
  ProcessResult update = machine.update();
  EXPECT_EQ(update.exitStatus, 1);
  EXPECT_EQ(update.output, "the list now holds 1 picture: 1 new, 0 gone\n");
  EXPECT_EQ(update.errorOutput,
            "kavelo: 3 pictures left out, as COPY cannot be given its name:\n  a\"b.jpg\n  a\\b.png\n  con.jpg\n");
  EXPECT_EQ(machine.listBytes(), "zee.jpg\r\n");
}

TEST(ListUpdateTest, WithoutPicturesNothingIsChanged) {
  struct Case {
    const char* name;
    bool folder;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"no folder of pictures", false, "kavelo: no folder of pictures: "},
      {"no picture in the folder", true, "kavelo: no pictures in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.setList("weg.jpg\r\n");
    // Putting a file is what makes the folder, so the first case leaves c/windows out altogether.
    if (c.folder) machine.put({"notes.txt", "temp.jpg"});
    ProcessResult update = machine.update();
    EXPECT_EQ(update.exitStatus, 3);
    EXPECT_EQ(update.output, "");
    EXPECT_TRUE(update.errorOutput.starts_with(c.said)) << update.errorOutput;
    EXPECT_EQ(machine.listBytes(), "weg.jpg\r\n");
    // An update that finds no folder must not make one.
    EXPECT_EQ(fs::exists(machine.windows()), c.folder);
    // The lock file appears only in the case with a folder: a missing folder ends the update
    // before it leaves anything in the machine.
    EXPECT_EQ(fs::exists(machine.root / "state.lock"), c.folder);
  }
}

// The run copies the very picture it names, whatever the name holds.
TEST(ListUpdateTest, EveryRunCopiesAListedPicture) {
  Machine machine;
  const std::vector<std::string> names = {"met spatie.jpg", "caf\xC3\xA9.jpg", "it's.png", "\xE6\xB5\xB7.jpg",
                                          "een heel lange naam van een foto.JPEG"};
  machine.put(names);
  ASSERT_EQ(machine.update().exitStatus, 0);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    ProcessResult ran = machine.run();
    ASSERT_EQ(ran.exitStatus, 0) << ran.output;
    // A picture's contents here are its own name, so what temp.jpg holds tells which file was
    // copied.
    const std::string copied = TemporaryMachine::readHostFile(machine.windows() / "temp.jpg");
    EXPECT_NE(std::find(names.begin(), names.end(), copied), names.end()) << copied;
  }
}

TEST(ListUpdateTest, AListThatIsTheUsersLinkStaysALinkWithItsMode) {
  Machine machine;
  machine.put({"a.jpg", "b.jpg"});
  const fs::path mine = machine.folder.path() / "lijsten" / "mijn.lst";
  fs::create_directories(mine.parent_path());
  std::ofstream(mine, std::ios::binary) << "b.jpg\r\n";
  // The mode is set by chmod, which the umask does not alter, so the later comparison with 0640 is
  // exact.
  ASSERT_EQ(::chmod(mine.c_str(), 0640), 0);
  fs::create_symlink(mine, machine.list());
  ASSERT_EQ(machine.update().exitStatus, 0);
  // Renaming a new file over the list's path would replace the link itself and leave the user's
  // file as it was.
  EXPECT_TRUE(fs::is_symlink(machine.list()));
  EXPECT_EQ(TemporaryMachine::readHostFile(mine), "b.jpg\r\na.jpg\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(mine.c_str(), &info), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(ListUpdateTest, WaitsForTheMachinesLock) {
  Machine machine;
  machine.put({"a.jpg"});
  // This first update leaves state.lock behind, which the open below needs, as it does not create
  // the file.
  ASSERT_EQ(machine.update().exitStatus, 0);
  machine.put({"b.jpg"});
  // An flock belongs to the open file description. Without O_CLOEXEC the update would inherit a
  // copy of the descriptor, and closing it here would not release the lock.
  const int lock = ::open((machine.root / "state.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  RunningProcess update(KAVELO_BINARY, {{"--update-list"}, {machine.setting()}, "", ErrorStream::Captured});
  ASSERT_TRUE(update.started());
  // The list is looked at once the update is seen waiting; before that, an unchanged list could
  // just mean that it had not got so far.
  ASSERT_TRUE(waitUntil([&] { return waitsForALock(update.pid()); }));
  EXPECT_EQ(machine.listBytes(), "a.jpg\r\n");
  ::close(lock);
  ProcessResult ended = update.finish();
  EXPECT_EQ(ended.exitStatus, 0) << ended.errorOutput;
  EXPECT_EQ(machine.listBytes(), "a.jpg\r\nb.jpg\r\n");
}

// Updates while runs go on: every run reads a whole list, and whoever
// reads the file meanwhile sees a whole list of pictures that are there.
TEST(ListUpdateTest, RunsAtTheSameTimeSeeAWholeList) {
  Machine machine;
  std::vector<std::string> names = numberedNames(60);
  machine.put({names.begin(), names.begin() + 20});
  // The threads need a list to begin with. ASSERT leaves the test at once, so it stands before
  // they start: destroying a std::thread that is not joined ends the whole program.
  ASSERT_EQ(machine.update().exitStatus, 0);
  std::atomic<bool> updating{true};
  std::atomic<int> runs{0};
  std::atomic<int> badRuns{0};
  std::thread runner([&] {
    while (updating) {
      if (machine.run().exitStatus != 0) ++badRuns;
      ++runs;
    }
  });
  std::atomic<int> reads{0};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    while (updating) {
      std::optional<std::vector<std::string>> lines = wholeLines(TemporaryMachine::readHostFile(machine.list()));
      // An empty list counts as bad too. The numbered names have no blanks and so no quotes, which
      // lets a line serve as a file name as it stands.
      const bool whole = lines && !lines->empty() && std::all_of(lines->begin(), lines->end(), [&](const std::string& line) {
                           return fs::exists(machine.windows() / line);
                         });
      if (!whole) ++badReads;
      ++reads;
    }
  });
  // Forty updates, one for each of the names 20 to 59, give the threads many moments at which the
  // list changes.
  for (std::size_t next = 20; next < names.size(); ++next) {
    machine.put({names[next]});
    EXPECT_LE(machine.update().exitStatus, 1);
  }
  // Both loops end on this flag, so it must be cleared before the joins, which would otherwise
  // wait forever.
  updating = false;
  runner.join();
  reader.join();
  // A thread that never got a turn would have no bad results either, so at least one run and one
  // read are demanded.
  EXPECT_GT(runs.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(badRuns.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  // A run's own write-back may have put back the list it read; the next
  // update lists every picture all the same.
  ASSERT_EQ(machine.update().exitStatus, 0);
  EXPECT_TRUE(isCompleteList(machine.listBytes(), names));
}

}  // namespace
}  // namespace kavelo::testing
