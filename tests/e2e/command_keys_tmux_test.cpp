// SPDX-License-Identifier: MIT
// The keys while a command of the run is under way, in a real terminal: the
// built kavelo in a tmux pane, run by sh and by bash, on a machine whose one
// picture is a large sparse file, so that its COPY takes long enough for
// keys to arrive while it runs. The command gets the keys as a program gets
// them from the DOS console: nothing typed shows unless the command reads
// it, Ctrl+S holds its output until a key, Ctrl+C and Ctrl+\ break it off
// (and then end the job by their signals), and Ctrl+P switches the printer echo, which gets the command's output.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/new_contents.h"
#include "support/sample_machine.h"
#include "support/shell_command.h"
#include "support/tmux_pane.h"
#include "support/wait_until.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

const std::string copiedText = "1 file(s) copied";
const std::string oldPicture = "old picture";

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class CommandKeysTmuxTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    machine.setList(std::vector<std::string>{"big.jpg"});
    writeFile(windows() / "temp.jpg", oldPicture);
    writeFile(windows() / "big.jpg", "");
    pictures = namesIn(windows());
  }

  std::filesystem::path windows() const { return machine.onC("windows"); }

  // The picture the run copies: a hole, so it takes no room until copied,
  // and copied as data (the run starts under dense-copy), so it lasts.
  void makePicture(std::uintmax_t bytes) const {
    writeFile(windows() / "big.jpg", "");
    std::filesystem::resize_file(windows() / "big.jpg", bytes);
  }

  // The run by the shell of the test, its exit status shown after it. A
  // Ctrl+\ ends the interpreter with a core file unless none may be made.
  // A key that breaks a command off ends the whole job by its signal: the
  // shell that shows the status keeps going.
  std::string runLine() const {
    const std::string line = "ulimit -c 0; trap : INT QUIT; env -u COMSPEC -u NO87 " + machine.setting() + " " +
                             KAVELO_DENSE_COPY + " " + KAVELO_BINARY + "; echo STATUS=$?";
    return GetParam() + " -c " + shellQuoted(line);
  }

  // The COPY is under way once its new destination is being written
  // beside the old one (unnamed until complete, so seen among the open
  // files of the interpreter).
  bool copyUnderWay() const {
    return waitUntil([&] { return anyProcessWritesNewContentsIn(windows()); }, 30s, 5ms);
  }

  SampleMachine machine;
  // The sample's pictures with big.jpg and temp.jpg: what the folder holds
  // before a copy and after it.
  std::set<std::string> pictures;
};

TEST_P(CommandKeysTmuxTest, KeysTypedDuringTheCopyDoNotShowAndCtrlSHoldsItsOutputUntilAKey) {
  constexpr std::uintmax_t picture = std::uintmax_t{1} << 30;
  makePicture(picture);
  TmuxPane pane(runLine());
  ASSERT_TRUE(pane.ready());
  ASSERT_TRUE(copyUnderWay());
  pane.press("abc");
  pane.press("Up");
  pane.press("Enter");
  pane.press("C-s");

  // The copy itself goes on to its end; what the command then shows waits.
  ASSERT_TRUE(waitUntil(
      [&] { return namesIn(windows()) == pictures && std::filesystem::file_size(windows() / "temp.jpg") == picture; },
      60s));
  std::this_thread::sleep_for(1s);
  TmuxPane::Rows held = pane.rows();
  EXPECT_FALSE(anyRowHas(held, copiedText)) << shown(held);
  EXPECT_FALSE(anyRowHas(held, "STATUS=")) << shown(held);

  pane.press("Space");
  ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << shown(pane.rows());
  const TmuxPane::Rows rows = pane.rowsWhenShowing("STATUS=");
  EXPECT_TRUE(anyRowHas(rows, "STATUS=0")) << shown(rows);
  EXPECT_FALSE(anyRowHas(rows, "abc")) << shown(rows);
  EXPECT_FALSE(anyRowHas(rows, "[A")) << shown(rows);
  // Where the command's line begins: no echoed Enter moved it on.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "        " + copiedText), rows.end()) << shown(rows);
}

TEST_P(CommandKeysTmuxTest, CtrlCOrCtrlBackslashBreaksTheCopyOffAtOnceAndThenEndsTheJobByItsSignal) {
  const std::pair<std::string, int> keys[] = {{"C-c", SIGINT}, {"C-\\", SIGQUIT}};
  for (const auto& [key, signal] : keys) {
    makePicture(std::uintmax_t{8} << 30);
    writeFile(windows() / "temp.jpg", oldPicture);
    TmuxPane pane(runLine());
    ASSERT_TRUE(pane.ready());
    ASSERT_TRUE(copyUnderWay()) << key;
    pane.press(key);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << key << "\n" << shown(pane.rows());
    const auto took = std::chrono::steady_clock::now() - pressed;
    const TmuxPane::Rows rows = pane.rowsWhenShowing("STATUS=");
    // The whole picture takes over half a minute to copy; a busy machine
    // takes its time to draw the status.
    EXPECT_LT(took, 3s) << key;
    EXPECT_TRUE(anyRowHas(rows, "Het proces heeft")) << key << "\n" << shown(rows);
    EXPECT_TRUE(anyRowHas(rows, "STATUS=" + std::to_string(128 + signal))) << key << "\n" << shown(rows);
    EXPECT_EQ(TemporaryMachine::readHostFile(windows() / "temp.jpg"), oldPicture) << key;
    EXPECT_EQ(namesIn(windows()), pictures) << key;
  }
}

TEST_P(CommandKeysTmuxTest, EveryCtrlPSwitchesThePrinterEchoOfTheCommandsOutput) {
  struct Case {
    std::string keys;
    bool echoed;
  };
  // Sent as one text, so the run reads them at once.
  const std::vector<Case> cases = {
      {"\x10", true},
      {"\x10\x10", false},
      {"\x10\x10\x10", true},
  };
  const std::filesystem::path printer = machine.root() / "prn";
  // On a busy machine the copy can be over before it is seen, or before
  // the keys reach the run; the echo of the run's report alone shows the
  // latter (or none at all, the keys coming later still). Such a try is
  // made again with a picture twice as large.
  constexpr int tries = 4;
  for (const Case& c : cases) {
    for (int attempt = 1; attempt <= tries; ++attempt) {
      std::filesystem::remove(printer);
      std::filesystem::remove(windows() / "temp.jpg");
      const std::uintmax_t picture = (std::uintmax_t{256} << 20) << (attempt - 1);
      makePicture(picture);
      TmuxPane pane(runLine());
      ASSERT_TRUE(pane.ready());
      auto copied = [&] {
        std::error_code ignored;
        return std::filesystem::file_size(windows() / "temp.jpg", ignored) == picture;
      };
      ASSERT_TRUE(waitUntil([&] { return anyProcessWritesNewContentsIn(windows()) || copied(); }, 60s, 5ms));
      if (copied() && attempt < tries) {
        ASSERT_TRUE(pane.waitForText("STATUS=", 60s)) << shown(pane.rows());
        continue;
      }
      pane.press(c.keys);
      ASSERT_TRUE(pane.waitForText("STATUS=", 60s)) << shown(pane.rows());
      const std::string printed = machine.read(printer);
      const bool copyEchoed = printed.find(copiedText) != std::string::npos;
      if (c.echoed && !copyEchoed && attempt < tries) continue;
      EXPECT_EQ(copyEchoed, c.echoed) << c.keys.size() << ": " << printed;
      // The run's own report after the command is echoed too.
      EXPECT_EQ(printed.find("Het proces heeft") != std::string::npos, c.echoed) << c.keys.size() << ": " << printed;
      const TmuxPane::Rows rows = pane.rowsWhenShowing("STATUS=");
      EXPECT_TRUE(anyRowHas(rows, copiedText)) << shown(rows);
      EXPECT_TRUE(anyRowHas(rows, "STATUS=0")) << shown(rows);
      break;
    }
  }
}

// What the pseudo-terminal of a run no longer does, kavelo-command does
// itself: on a terminal that does not echo, it shows the line it has read.
TEST_P(CommandKeysTmuxTest, SessionShowsTheLineItReadsOnceWhetherTheTerminalEchoesOrNot) {
  for (const std::string echo : {"echo", "-echo"}) {
    const std::string line =
        "stty " + echo + "; " + machine.setting() + " " + KAVELO_COMMAND_BINARY + "; echo STATUS=$?";
    TmuxPane pane(GetParam() + " -c " + shellQuoted(line));
    ASSERT_TRUE(pane.ready());
    ASSERT_TRUE(pane.waitForText("C:\\>", 30s)) << echo << "\n" << shown(pane.rows());
    pane.typeLine("echo hallo");
    // The next line only once the session asks for it: a terminal that
    // echoes shows type-ahead at once, ahead of the answer to the line before.
    pane.rowsWhen([](const TmuxPane::Rows& rows) { return std::count(rows.begin(), rows.end(), "C:\\>") == 1 &&
                                                           std::count(rows.begin(), rows.end(), "hallo") == 1; },
                  30s);
    pane.typeLine("exit");
    ASSERT_TRUE(pane.waitForText("STATUS=", 30s)) << echo << "\n" << shown(pane.rows());
    const TmuxPane::Rows rows = pane.rowsWhenShowing("STATUS=");
    ASSERT_EQ(std::count(rows.begin(), rows.end(), "C:\\>echo hallo"), 1) << echo << "\n" << shown(rows);
    const auto typed = std::find(rows.begin(), rows.end(), "C:\\>echo hallo");
    EXPECT_EQ(*(typed + 1), "hallo") << echo << "\n" << shown(rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "C:\\>exit"), 1) << echo << "\n" << shown(rows);
  }
}

// Without a pseudo-terminal to run it on, the command runs on the
// terminal itself: a mount namespace of its own hides the system's.
TEST_P(CommandKeysTmuxTest, WithoutAPseudoTerminalTheCommandRunsOnTheTerminalItself) {
  const std::string hidePseudoTerminals = "mount --bind /dev/null /dev/ptmx";
  if (std::system(("unshare -r -m sh -c " + shellQuoted(hidePseudoTerminals) + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no mount namespace of its own can be had here";
  makePicture(1000);
  const std::string line = "unshare -r -m " + GetParam() + " -c " +
                           shellQuoted(hidePseudoTerminals + " && " + runLine()) + "; echo OUTER=$?";
  TmuxPane pane(line);
  ASSERT_TRUE(pane.ready());
  ASSERT_TRUE(pane.waitForText("OUTER=", 30s)) << shown(pane.rows());
  const TmuxPane::Rows rows = pane.rowsWhenShowing("OUTER=");
  EXPECT_TRUE(anyRowHas(rows, copiedText)) << shown(rows);
  EXPECT_FALSE(anyRowHas(rows, "Out of memory")) << shown(rows);
  EXPECT_TRUE(anyRowHas(rows, "STATUS=0")) << shown(rows);
  EXPECT_EQ(std::filesystem::file_size(windows() / "temp.jpg"), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Shells, CommandKeysTmuxTest, ::testing::Values("sh", "bash"),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace kavelo::testing
