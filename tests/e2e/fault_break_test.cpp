// SPDX-License-Identifier: MIT
// Runs of the built kavelo ended by a signal at random moments: whatever
// the moment, the list is the old one or the run's complete new order,
// the picture is an old or a new one but never a part of one, and the exit
// status tells which way the run ended.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/new_contents.h"
#include "support/numbered_pictures.h"
#include "support/process.h"
#include "support/reference_shuffle.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::ProcessResult;
using testing::SampleMachine;

// A whole run lasts up to a second (the shuffle ends at the next whole
// second) plus its start and its two commands; signals are sent over a
// little more than that, so some land after the end.
constexpr int lanes = 5;
constexpr int runsPerLane = 40;
constexpr int entries = 500;
constexpr int longestDelayMicroseconds = 1'200'000;
constexpr std::uint32_t defaultSeed = 19920417;

// KAVELO_FAULT_SEED repeats another series of moments.
std::uint32_t seedOfTheseMoments() {
  const char* given = std::getenv("KAVELO_FAULT_SEED");
  if (given == nullptr || *given == '\0') return defaultSeed;
  return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
}

enum class ListLeft : std::uint8_t { Old, NewOrder, Broken };

// How a run ended, as its output shows it.
enum class Ending : std::uint8_t {
  Completed,     // the time report is the last thing written
  Break,         // "*Break*" ends the output
  BeforeStart,   // nothing written: the signal came before the run began
  Other,
};

Ending endingOf(const std::string& output) {
  if (output.empty()) return Ending::BeforeStart;
  // The break report goes where the output stands, without a new line.
  if (output.ends_with("*Break*")) return Ending::Break;
  if (output.ends_with(" seconden geduurd.....\r\n")) return Ending::Completed;
  return Ending::Other;
}

struct Outcome {
  int lane = 0;
  int run = 0;
  int signal = 0;
  int delayMicroseconds = 0;
  int exitStatus = 0;
  std::string output;
  Ending ending = Ending::Other;
  ListLeft list = ListLeft::Broken;
  std::vector<std::string> problems;
};

std::string describe(const Outcome& o) {
  std::string text = "lane " + std::to_string(o.lane) + " run " + std::to_string(o.run) + ": signal " +
                     std::to_string(o.signal) + " after " + std::to_string(o.delayMicroseconds) + " us, status " +
                     std::to_string(o.exitStatus) + ":";
  for (const std::string& problem : o.problems) text += " " + problem + ";";
  return text + "\noutput:\n" + o.output;
}

// What the exit status says must be what the list and the output show.
void judgeStatus(Outcome& o) {
  const int bySignal = 128 + o.signal;
  if (o.exitStatus == 0) {
    if (o.ending != Ending::Completed) o.problems.push_back("status 0 without the time report");
    if (o.list != ListLeft::NewOrder) o.problems.push_back("status 0 without the new order");
    return;
  }
  if (o.exitStatus != bySignal) {
    o.problems.push_back("status is neither 0 nor " + std::to_string(bySignal));
    return;
  }
  switch (o.ending) {
    case Ending::Break:
      if (o.list == ListLeft::Broken) o.problems.push_back("a break left a broken list");
      return;
    case Ending::BeforeStart:
      if (o.list != ListLeft::Old) o.problems.push_back("the list changed before the run began");
      return;
    case Ending::Completed:
      // The signal came as the finished program was leaving.
      if (o.list != ListLeft::NewOrder) o.problems.push_back("a completed run without the new order");
      return;
    case Ending::Other:
      o.problems.push_back("the output ends neither with the report nor with *Break*");
      return;
  }
}

std::vector<Outcome> runLane(int lane, std::uint32_t seed) {
  SampleMachine machine;
  const std::vector<std::string> names = testing::numberedNames(entries);
  machine.setList(names);
  testing::addPictures(machine, names);
  std::mt19937 random(seed + static_cast<std::uint32_t>(lane));
  std::uniform_int_distribution<int> delays(0, longestDelayMicroseconds);
  std::uniform_int_distribution<int> signalChoice(0, 2);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};

  std::vector<std::string> order = names;
  std::vector<Outcome> outcomes;
  for (int run = 0; run < runsPerLane; ++run) {
    Outcome o;
    o.lane = lane;
    o.run = run;
    o.delayMicroseconds = delays(random);
    o.signal = signals[signalChoice(random)];

    testing::RunningProcess kavelo(KAVELO_BINARY, {{}, {machine.setting()}, ""});
    if (!kavelo.started()) {
      o.problems.push_back("not started");
      outcomes.push_back(o);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(o.delayMicroseconds));
    kavelo.sendSignal(o.signal);
    ProcessResult result = kavelo.finish();
    o.exitStatus = result.exitStatus;
    o.ending = endingOf(result.output);
    o.output = result.output;

    const std::string list = machine.list();
    std::optional<testing::PassCounts> passes = testing::reportedPasses(result.output);
    const std::vector<std::string> lines = testing::crLfSplit(list);
    if (list == testing::crLfLines(order)) {
      o.list = ListLeft::Old;
    } else if (list.ends_with("\r\n") && passes && testing::passesLeaving(order, *passes, lines)) {
      o.list = ListLeft::NewOrder;
      order = lines;
    } else {
      o.problems.push_back(testing::isCompleteList(list, names) ? "the list is an order no run made"
                                                                : "the list is not complete");
    }
    judgeStatus(o);

    const std::filesystem::path picture = machine.onC("windows/temp.jpg");
    if (std::filesystem::exists(picture) && !testing::wholePictureName(machine.read(picture))) {
      o.problems.push_back("temp.jpg is not a whole picture");
    }
    // Removed once told, so that the next runs are not blamed for it.
    for (const std::string& left : testing::leftoversOf(machine)) {
      std::error_code ignored;
      o.problems.push_back("left behind: " + left + " (" + std::to_string(std::filesystem::file_size(left, ignored)) +
                           " bytes)");
      std::filesystem::remove(left, ignored);
    }
    outcomes.push_back(std::move(o));
    // A broken list would break every later run of the lane too.
    if (outcomes.back().list == ListLeft::Broken) break;
  }
  return outcomes;
}

TEST(FaultBreakTest, SignalAtAnyMomentLeavesTheOldListOrTheCompleteNewOrder) {
  const std::uint32_t seed = seedOfTheseMoments();
  std::printf("signal moments from seed %u (KAVELO_FAULT_SEED to change)\n", seed);
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  const auto start = std::chrono::steady_clock::now();

  std::vector<std::vector<Outcome>> results(lanes);
  std::vector<std::thread> threads;
  for (int lane = 0; lane < lanes; ++lane) {
    threads.emplace_back([&results, lane, seed] { results[static_cast<std::size_t>(lane)] = runLane(lane, seed); });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> seen;
  int runs = 0;
  for (const std::vector<Outcome>& lane : results) {
    for (const Outcome& o : lane) {
      ++runs;
      EXPECT_TRUE(o.problems.empty()) << describe(o);
      const char* list = o.list == ListLeft::Old ? "old list" : o.list == ListLeft::NewOrder ? "new order" : "broken";
      const char* ending = o.ending == Ending::Completed     ? "completed"
                           : o.ending == Ending::Break       ? "break"
                           : o.ending == Ending::BeforeStart ? "ended before it began"
                                                             : "other";
      ++seen[std::string(ending) + ", status " + std::to_string(o.exitStatus) + ", " + list];
    }
  }
  EXPECT_EQ(runs, lanes * runsPerLane);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d runs in %.1f s:\n", runs, seconds);
  for (const auto& [kind, count] : seen) std::printf("  %4d  %s\n", count, kind.c_str());
}

// The run passes an end signal on to the command that is running; a copy
// so large that the signal surely finds it under way shows what the
// command does with its half-made picture.
TEST(FaultBreakTest, SignalDuringTheCopyLeavesAWholePictureAndNothingHalfMade) {
  struct Case {
    const char* name;
    int signal;
  };
  const std::vector<Case> cases = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  const std::string oldPicture = testing::pictureBytes("oud.jpg");
  // On a busy machine a copy can be over before it is seen; the run is then
  // made again with a picture twice as large.
  constexpr int tries = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 1; attempt <= tries; ++attempt) {
      const std::size_t largeLines = std::size_t{250'000} << (attempt - 1);  // some 7 MB, then more
      const std::string largePicture = testing::pictureBytes("groot.jpg", largeLines);
      SampleMachine machine;
      machine.setList(std::vector<std::string>{"groot.jpg"});
      std::ofstream(machine.onC("windows/groot.jpg"), std::ios::binary) << largePicture;
      std::ofstream(machine.onC("windows/temp.jpg"), std::ios::binary) << oldPicture;

      testing::RunningProcess kavelo(KAVELO_BINARY, {{}, {machine.setting()}, ""});
      ASSERT_TRUE(kavelo.started());
      // The copy is under way once its new contents are open beside temp.jpg.
      auto copying = [&] { return testing::childWritesNewContentsIn(kavelo.pid(), machine.onC("windows")); };
      // Whether the run has ended, its status left for finish().
      auto ended = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(kavelo.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == kavelo.pid();
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool seen = false;
      while (!(seen = copying()) && !ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (!seen && ended() && attempt < tries) {
        kavelo.finish();
        continue;
      }
      ASSERT_TRUE(seen) << "the copy never showed";
      kavelo.sendSignal(c.signal);
      ProcessResult result = kavelo.finish();

      EXPECT_EQ(result.exitStatus, 128 + c.signal);
      EXPECT_TRUE(result.output.ends_with("*Break*")) << result.output;
      const std::string picture = machine.read(machine.onC("windows/temp.jpg"));
      EXPECT_TRUE(picture == oldPicture || picture == largePicture) << picture.size() << " bytes";
      EXPECT_EQ(testing::leftoversOf(machine), std::vector<std::string>{});
      break;
    }
  }
}

}  // namespace
}  // namespace kavelo
