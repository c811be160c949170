// SPDX-License-Identifier: MIT
// A file put in place whole is synced once more under its new name, after
// the rename: on a file system that does not pass a folder's fsync on to
// its disk (FUSE ones), only that makes the rename outlast a power cut.
// Where the folder's fsync is known to have written the name (ext4 and the
// like), the second fsync, which costs a flush of the disk's cache, is not
// made. With unnamed new files and without them alike, for the DOS file
// services and for the machine's state.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/host_dos_files.h"
#include "platform/host/host_descriptor.h"
#include "platform/host/missed_renames.h"
#include "platform/machine/machine_state.h"
#include "support/recording_host_calls.h"
#include "support/temporary_machine.h"
#include "support/unnamed_files.h"

namespace kavelo {
namespace {

using testing::FileOperation;
using testing::FileSystem;
using testing::NewFiles;
using Kind = FileOperation::Kind;

class SyncedUnderItsName : public ::testing::TestWithParam<std::tuple<NewFiles, FileSystem>> {};

TEST_P(SyncedUnderItsName, AfterTheRenameThatPutsItInPlace) {
  struct Case {
    const char* name;
    std::string target;  // under the machine folder
    std::function<void(const testing::TemporaryMachine&, HostCalls&)> write;
  };
  const std::vector<Case> cases = {
      {"the list, by the file services", "c/backgrnd.lst",
       [](const testing::TemporaryMachine& files, HostCalls& calls) {
         HostDosFiles dos(files.machine(), calls);
         DosResult<DosHandle> opened = dos.replaceFile("c:\\backgrnd.lst");
         ASSERT_TRUE(opened.ok());
         const std::string text = "new list\r\n";
         ASSERT_TRUE(
             dos.writeFile(opened.value, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
         ASSERT_TRUE(dos.closeFile(opened.value).ok());
       }},
      {"the state", "state",
       [](const testing::TemporaryMachine& files, HostCalls& calls) {
         ASSERT_TRUE(MachineState::setCurrentDirectory(files.machine(), 'C', "\\WINDOWS", calls).status.ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryMachine files;
    files.makeFolder(files.onC("windows"));
    files.writeHostFile(files.onC("backgrnd.lst"), "old list\r\n");
    const auto [newFiles, fileSystem] = GetParam();
    testing::RecordingHostCalls calls(files.root(), newFiles, fileSystem);
    HostDescriptor machineFolder(::open(files.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(machineFolder.valid());
    // The tests' folder may be on any file system: one not known to keep
    // names with its folder's fsync is synced again as FUSE ones are.
    const bool syncedAgain = !folderSyncKeepsNames(calls, machineFolder.get());
    c.write(files, calls);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<FileOperation>& record = calls.operations();
    // The new file was made the way the host allows.
    auto made = std::ranges::find_if(record, [](const FileOperation& operation) {
      return operation.kind == Kind::MakeUnnamed || operation.kind == Kind::MakeNamed;
    });
    ASSERT_NE(made, record.end());
    EXPECT_EQ(made->kind, newFiles == NewFiles::Unnamed ? Kind::MakeUnnamed : Kind::MakeNamed);
    auto renamed = std::ranges::find_if(record, [&](const FileOperation& operation) {
      return operation.kind == Kind::Rename && operation.to == c.target;
    });
    ASSERT_NE(renamed, record.end());
    EXPECT_EQ(std::any_of(renamed, record.end(),
                          [&](const FileOperation& operation) {
                            return operation.kind == Kind::SyncFile && operation.inode == made->inode;
                          }),
              syncedAgain)
        << "an fsync of the file after its rename, or none";
  }
}

INSTANTIATE_TEST_SUITE_P(NewFiles, SyncedUnderItsName,
                         ::testing::Combine(::testing::Values(NewFiles::Unnamed, NewFiles::Named),
                                            ::testing::Values(FileSystem::Kernel, FileSystem::Fuse)),
                         [](const auto& p) {
                           return testing::nameOfNewFiles(std::get<0>(p.param)) +
                                  testing::nameOfFileSystem(std::get<1>(p.param));
                         });

}  // namespace
}  // namespace kavelo
