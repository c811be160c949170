// SPDX-License-Identifier: MIT
#include "platform/dos/dos_name.h"
#include "platform/files/dos_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>

#include "support/temporary_machine.h"

namespace kavelo {
namespace {

// Drive C: holds backgrnd.lst, windows\temp.jpg, Games\Old\, and two names
// that differ only in case; drive D: holds notes.txt. C: is current, at
// \windows.
class DosPathTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so what one test adds, removes or
  // changes in the state never reaches another.
  void SetUp() override {
    files.writeHostFile(files.onC("backgrnd.lst"), "list");
    files.writeHostFile(files.onC("windows/temp.jpg"), "jpg");
    files.makeFolder(files.onC("Games/Old"));
    files.writeHostFile(files.onC("Readme.txt"), "1");
    // Needs a host file system that tells case apart. On one that does not, this write would land
    // in Readme.txt, and the two exact-case cases could not both hold.
    files.writeHostFile(files.onC("README.TXT"), "2");
    // No changeDirectory follows for D:, so "d:notes.txt" is expected to be found from that
    // drive's root.
    files.writeHostFile(files.root() / "d" / "notes.txt", "notes");
    state.changeDirectory('C', "\\windows");
  }

  // Resolves against the state as it is at the time of the call, so a test changes the drive or
  // directory first and calls this afterwards.
  DosResult<ResolvedPath> resolve(std::string_view path) const {
    return resolveDosPath(files.machine(), state, path);
  }

  testing::TemporaryMachine files;
  MachineState state;
};

// The name also becomes part of the googletest name, so it must be unique in the list and made of
// letters and digits. The DOS form must be a full path with an upper-case drive letter, because
// the test reads the letter at index 0 and the first part from index 3.
struct ResolveCase {
  const char* name;
  std::string path;
  const char* dosPath;  // the expected DOS form; the host path follows it
};
// googletest finds this by argument type. Without it a failure would show the raw bytes of the
// struct.
void PrintTo(const ResolveCase& testCase, std::ostream* out) { *out << testCase.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DosPathResolves : public DosPathTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(DosPathResolves, ToTheDosFormAndTheHostFileBehindIt) {
  DosResult<ResolvedPath> resolved = resolve(GetParam().path);
  ASSERT_TRUE(resolved.ok()) << "error " << static_cast<int>(resolved.status.error);
  std::string expected = GetParam().dosPath;
  EXPECT_EQ(resolved.value.dosPath, expected);
  // The expected letter is upper case even where the path asked for has "c:", so this also checks
  // that the drive is reported in upper case.
  EXPECT_EQ(resolved.value.drive, expected[0]);
  std::filesystem::path host = files.machine().driveFolder(expected[0]);
  // Rebuilds the host path from the expected DOS form, one part at a time, starting behind "C:\".
  // For "C:\windows\temp.jpg" the first part is 3 to 10, "windows", and the next runs from 11 to
  // the end at 19. For "C:\" the size is 3, so the loop does not run and the drive folder itself
  // is expected.
  for (std::size_t start = 3; start < expected.size();) {
    std::size_t end = expected.find('\\', start);
    host /= expected.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? expected.size() : end + 1;
  }
  // Paths compare part by part, and a trailing separator counts as an empty last part. So
  // "c:\windows\" must give the host folder without one.
  EXPECT_EQ(resolved.value.hostPath, host);
}

// A last name that is not there still resolves, in the case it was asked for, while the folders
// before it take the host's case. For "readme.txt" neither Readme.txt nor README.TXT is exact or
// all lower case, so byte order decides: 'E' (0x45) comes before 'e' (0x65), which gives
// README.TXT.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosPathResolves,
    ::testing::Values(
        ResolveCase{"FullPath", "c:\\backgrnd.lst", "C:\\backgrnd.lst"},
        ResolveCase{"CaseIsIgnored", "C:\\BACKGRND.LST", "C:\\backgrnd.lst"},
        ResolveCase{"FolderCaseIsIgnored", "C:\\WINDOWS\\TEMP.JPG", "C:\\windows\\temp.jpg"},
        ResolveCase{"ForwardSlashesSeparateToo", "c:/Windows/Temp.jpg", "C:\\windows\\temp.jpg"},
        ResolveCase{"MixedSeparators", "c:\\windows/temp.jpg", "C:\\windows\\temp.jpg"},
        ResolveCase{"NewNameKeepsItsCase", "C:\\WINDOWS\\New.Txt", "C:\\windows\\New.Txt"},
        ResolveCase{"ExactCaseWins", "c:\\Readme.txt", "C:\\Readme.txt"},
        ResolveCase{"ExactCaseWinsTheOtherWayToo", "c:\\README.TXT", "C:\\README.TXT"},
        ResolveCase{"AmbiguousCaseAlwaysPicksTheSameEntry", "c:\\readme.txt", "C:\\README.TXT"},
        ResolveCase{"RelativeToTheCurrentDirectory", "TEMP.JPG", "C:\\windows\\temp.jpg"},
        ResolveCase{"DriveWithoutRootIsRelative", "c:temp.jpg", "C:\\windows\\temp.jpg"},
        ResolveCase{"ParentOfTheCurrentDirectory", "..\\backgrnd.lst", "C:\\backgrnd.lst"},
        ResolveCase{"DriveAndParent", "c:..", "C:\\"},
        ResolveCase{"DriveAlone", "c:", "C:\\windows"},
        ResolveCase{"Dot", ".", "C:\\windows"},
        ResolveCase{"RootAlone", "\\", "C:\\"},
        ResolveCase{"ParentAtTheRootStaysThere", "\\..\\..\\backgrnd.lst", "C:\\backgrnd.lst"},
        ResolveCase{"ManyParentsStayOnTheDrive", "..\\..\\..\\..\\..\\..\\backgrnd.lst", "C:\\backgrnd.lst"},
        ResolveCase{"DotsAndParentsOnTheWay", "c:\\Games\\old\\..\\..\\WINDOWS\\.\\temp.jpg",
                    "C:\\windows\\temp.jpg"},
        ResolveCase{"TrailingSeparatorNamesTheFolder", "c:\\windows\\", "C:\\windows"},
        ResolveCase{"ThreeDotsAreAName", "c:\\...", "C:\\..."},
        ResolveCase{"OtherDriveAtItsOwnRoot", "d:notes.txt", "D:\\notes.txt"},
        ResolveCase{"OtherDriveInUpperCase", "D:\\NOTES.TXT", "D:\\notes.txt"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The path is a std::string because one case holds a NUL byte. As a C string it would end at
// "c:\back", which resolves as a new name.
struct RefusedCase {
  const char* name;
  std::string path;
  DosError error;
};
void PrintTo(const RefusedCase& testCase, std::ostream* out) { *out << testCase.name; }

class DosPathRefuses : public DosPathTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refusal sets two codes, the plain error and the extended one, and both must be the same here.
TEST_P(DosPathRefuses, WithTheDosError) {
  DosResult<ResolvedPath> resolved = resolve(GetParam().path);
  EXPECT_EQ(resolved.status.error, GetParam().error);
  EXPECT_EQ(resolved.status.extendedError, GetParam().error);
}

// Only the last part may be missing, and only without a separator behind it. "..\..\..\etc\passwd"
// stops at the root of C:, then fails as "etc" is no folder there. The NUL case gives its length,
// 16: seven characters, the NUL and eight more. The name of 256 characters is one over the longest
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosPathRefuses,
    ::testing::Values(
        RefusedCase{"DriveWithoutFolder", "x:\\backgrnd.lst", DosError::InvalidDrive},
        RefusedCase{"DriveThatIsNoLetter", "1:backgrnd.lst", DosError::InvalidDrive},
        RefusedCase{"MissingFolderOnTheWay", "c:\\missing\\file.txt", DosError::PathNotFound},
        RefusedCase{"FileUsedAsAFolder", "c:\\backgrnd.lst\\x", DosError::PathNotFound},
        RefusedCase{"TrailingSeparatorAfterAFile", "c:\\windows\\temp.jpg\\", DosError::PathNotFound},
        RefusedCase{"TrailingSeparatorAfterNothing", "c:\\nofolder\\", DosError::PathNotFound},
        RefusedCase{"DeviceName", "c:\\windows\\nul", DosError::AccessDenied},
        RefusedCase{"DeviceNameWithAnExtension", "Prn.Txt", DosError::AccessDenied},
        RefusedCase{"DeviceNameAfterADrive", "c:CLOCK$", DosError::AccessDenied},
        RefusedCase{"EscapeToAHostFolderThatIsNotOnTheDrive", "..\\..\\..\\etc\\passwd", DosError::PathNotFound},
        RefusedCase{"EmptyPartInTheMiddle", "c:\\windows\\\\temp.jpg", DosError::PathNotFound},
        RefusedCase{"DoubleSeparatorAtTheStart", "\\\\windows", DosError::PathNotFound},
        RefusedCase{"NulByte", std::string("c:\\back\0grnd.lst", 16), DosError::PathNotFound},
        RefusedCase{"Wildcard", "c:\\*.lst", DosError::PathNotFound},
        RefusedCase{"ColonInsideAName", "c:\\windows\\a:b", DosError::PathNotFound},
        RefusedCase{"ControlByte", "c:\\a\tb", DosError::PathNotFound},
        RefusedCase{"NameTooLong", "c:\\" + std::string(256, 'n'), DosError::PathNotFound},
        RefusedCase{"FolderNameTooLong", "c:\\" + std::string(300, 'n') + "\\x", DosError::PathNotFound}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The limit counts one name, not the path: with "c:\" in front this one has 258 characters.
TEST_F(DosPathTest, LongestNameIsAcceptedForANewFile) {
  DosResult<ResolvedPath> resolved = resolve("c:\\" + std::string(255, 'n'));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value.hostPath, files.onC(std::string(255, 'n')));
}

TEST_F(DosPathTest, NothingResolvesOutsideTheDriveFolder) {
  // A symbolic link on the drive points out of the machine: "..", going
  // back through it, goes back on the drive, not in the host's folders.
  testing::TemporaryFolder outside;
  // Left to the host, "outside\.." would lead to the parent of the link's target, so the parents
  // have to be taken off the DOS path before the host sees it.
  std::filesystem::create_directory_symlink(outside.path(), files.onC("outside"));
  std::string manyParents;
  // 6000 characters of parents, far more than there are folders to leave.
  for (int i = 0; i < 2000; ++i) manyParents += "..\\";
  const std::string paths[] = {
      "..\\..\\..\\backgrnd.lst", "c:..\\..\\..",     "/../../../..",   "\\..",
      "c:\\windows\\..\\..\\..",  manyParents + "x", "c:\\outside\\..\\..\\backgrnd.lst",
      "c:..\\outside\\..\\..",    "..",              "c:\\.\\.\\..\\.",
  };
  std::filesystem::path drive = files.machine().driveFolder('C');
  for (const std::string& path : paths) {
    DosResult<ResolvedPath> resolved = resolve(path);
    // Cut to 60 characters so that the path with 2000 parents does not flood the message.
    ASSERT_TRUE(resolved.ok()) << path.substr(0, 60);
    std::filesystem::path host = resolved.value.hostPath;
    // Compares whole parts, not characters, so a sibling folder whose name only begins like the
    // drive folder's would not pass. Reaching the end of the drive's parts means the host path
    // starts with all of them.
    auto [driveEnd, hostAt] = std::mismatch(drive.begin(), drive.end(), host.begin(), host.end());
    EXPECT_EQ(driveEnd, drive.end()) << host;
    // The shared start is not enough, as the drive folder followed by ".." has it too. The
    // remaining parts must therefore hold no parent step.
    for (auto part = hostAt; part != host.end(); ++part) EXPECT_NE(*part, "..") << host;
  }
}

TEST_F(DosPathTest, SymbolicLinkInsideTheDriveIsGoneThrough) {
  testing::TemporaryFolder outside;
  std::ofstream(outside.path() / "Picture.JPG") << "p";
  std::filesystem::create_directory_symlink(outside.path(), files.onC("pictures"));
  DosResult<ResolvedPath> resolved = resolve("c:\\PICTURES\\picture.jpg");
  ASSERT_TRUE(resolved.ok());
  // Both forms keep the link's own name, "pictures", and not the target's, while the file name
  // takes the case it has in the linked folder.
  EXPECT_EQ(resolved.value.dosPath, "C:\\pictures\\Picture.JPG");
  EXPECT_EQ(resolved.value.hostPath, files.onC("pictures/Picture.JPG"));
}

TEST_F(DosPathTest, NoDriveLetterMeansTheCurrentDrive) {
  // The path asked for has a root but no letter, so the drive comes from the state and C:'s
  // directory \windows plays no part.
  state.changeDrive('D');
  DosResult<ResolvedPath> resolved = resolve("\\NOTES.TXT");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value.dosPath, "D:\\notes.txt");
  EXPECT_EQ(resolved.value.pathOnDrive(), "\\notes.txt");
}

TEST_F(DosPathTest, CurrentDriveWithoutFolderIsInvalid) {
  // Were C: still current, the name would resolve as a new one in \windows, so the error can only
  // come from Q:.
  state.changeDrive('Q');
  EXPECT_EQ(resolve("backgrnd.lst").status.error, DosError::InvalidDrive);
}

TEST_F(DosPathTest, CurrentDirectoryThatWasRemovedLeavesRelativePathsWithoutAFolder) {
  state.changeDirectory('C', "\\Games\\Old");
  // remove deletes a folder only when it is empty, as this one is. The state still names it
  // afterwards, so a relative path meets a missing folder, while a path from the root does not
  // pass through it.
  std::filesystem::remove(files.onC("Games/Old"));
  EXPECT_EQ(resolve("x.txt").status.error, DosError::PathNotFound);
  EXPECT_TRUE(resolve("\\backgrnd.lst").ok());
}

TEST_F(DosPathTest, CurrentDirectoryIsMatchedAgainstTheFolderAsItIsNow) {
  // Set in another case than the host's Games/Old. The answer "C:\Games" shows that the stored
  // text is looked up again and not copied into the result.
  state.changeDirectory('C', "\\GAMES\\OLD");
  DosResult<ResolvedPath> resolved = resolve("..");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value.dosPath, "C:\\Games");
}

// Host names in any case: a folder "Windows" holding "TEMP.JPG", names in
// lower case beside others that differ from them only in case, and one
// pair in neither spelling of the name asked for.
TEST(DosPathCase, NamesAreFoundWhateverTheCaseOfTheHostAndOfThePath) {
  testing::TemporaryMachine files;
  files.writeHostFile(files.onC("Windows/TEMP.JPG"), "picture");
  files.writeHostFile(files.onC("Windows/molens.jpg"), "lower");
  files.writeHostFile(files.onC("Windows/Molens.jpg"), "capital");
  files.writeHostFile(files.onC("Windows/Tulpen.JPG"), "1");
  files.writeHostFile(files.onC("Windows/TULPEN.jpg"), "2");
  // Shares its first seven letters with the folder, so a match on only the start of a name would
  // show up.
  files.writeHostFile(files.onC("windows.txt"), "not a folder");
  // Every path below gives drive and root, so the default state has no effect on the results.
  const MachineState state;
  struct Case {
    const char* path;
    const char* dosPath;
  };
  // "MOLENS.JPG" has no exact match, so the all lower-case entry is taken although "Molens.jpg"
  // comes first in byte order. The tulpen pair has no lower-case entry, and 'U' (0x55) before 'u'
  // (0x75) picks TULPEN.jpg.
  const Case cases[] = {
      {"C:\\WINDOWS\\TEMP.JPG", "C:\\Windows\\TEMP.JPG"},
      {"c:\\windows\\temp.jpg", "C:\\Windows\\TEMP.JPG"},
      {"c:\\Windows\\Temp.Jpg", "C:\\Windows\\TEMP.JPG"},
      // The same case wins, then the lower case, then the first in byte order.
      {"c:\\windows\\Molens.jpg", "C:\\Windows\\Molens.jpg"},
      {"c:\\windows\\molens.jpg", "C:\\Windows\\molens.jpg"},
      {"C:\\WINDOWS\\MOLENS.JPG", "C:\\Windows\\molens.jpg"},
      {"C:\\WINDOWS\\tulpen.jpg", "C:\\Windows\\TULPEN.jpg"},
      {"C:\\WINDOWS\\TULPEN.JPG", "C:\\Windows\\TULPEN.jpg"},
      {"C:\\WINDOWS.TXT", "C:\\windows.txt"},
      {"C:\\WINDOWS\\NEW.JPG", "C:\\Windows\\NEW.JPG"},
  };
  for (const Case& c : cases) {
    DosResult<ResolvedPath> resolved = resolveDosPath(files.machine(), state, c.path);
    ASSERT_TRUE(resolved.ok()) << c.path;
    EXPECT_EQ(resolved.value.dosPath, c.dosPath) << c.path;
  }
}

TEST(DosName, ValidityFollowsWhatDosCanHold) {
  EXPECT_TRUE(isValidDosName("TEMP.JPG"));
  // Names are not held to eight characters and three: this one has 21 before the dot and four
  // behind it.
  EXPECT_TRUE(isValidDosName("long name with spaces.jpeg"));
  // A single byte above 0x7f is accepted, though alone it is not valid UTF-8.
  EXPECT_TRUE(isValidDosName("caf\xe9"));
  EXPECT_FALSE(isValidDosName(""));
  EXPECT_FALSE(isValidDosName("."));
  EXPECT_FALSE(isValidDosName(".."));
  EXPECT_FALSE(isValidDosName("a/b"));
  EXPECT_FALSE(isValidDosName("a\\b"));
  EXPECT_FALSE(isValidDosName("what?"));
  EXPECT_FALSE(isValidDosName(std::string(1, '\x1a')));
}

}  // namespace
}  // namespace kavelo
