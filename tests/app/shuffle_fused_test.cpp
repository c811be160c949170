// SPDX-License-Identifier: MIT
// The fused shuffle loop against the step table that defines it: the same
// start, the same scripted clock, and every result compared.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/shuffle_fused.h"
#include "support/fakes.h"
#include "system/string_space.h"

namespace kavelo {
namespace {

using testing::FakePlatform;

// A scripted clock in stretches: each gives one time of day a number of
// times, then the next begins; the last one lasts. Millions of passes cost
// no memory.
class StretchedTime : public TimeOfDay {
 public:
  struct Stretch {
    std::uint32_t hundredths;
    std::uint64_t times;
  };
  std::vector<Stretch> stretches;
  std::uint64_t readings = 0;
  std::function<void(std::uint64_t)> onReading;  // told the number of each reading

  // As the host's clock does, tells when the time has not moved on.
  bool moveOn(DosTime& last) override {
    DosTime now = systemTime();
    if (now == last) return false;
    last = now;
    return true;
  }

  DosTime systemTime() override {
    ++readings;
    if (onReading) onReading(readings);
    while (at_ + 1 < stretches.size() && givenInStretch_ == stretches[at_].times) {
      ++at_;
      givenInStretch_ = 0;
    }
    ++givenInStretch_;
    std::uint32_t t = stretches[at_].hundredths;
    return DosTime{static_cast<std::uint8_t>(t / 360000), static_cast<std::uint8_t>(t / 6000 % 60),
                   static_cast<std::uint8_t>(t / 100 % 60), static_cast<std::uint8_t>(t % 100)};
  }

 private:
  std::size_t at_ = 0;
  std::uint64_t givenInStretch_ = 0;
};

constexpr std::uint32_t at(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                           std::uint32_t hundredths) {
  return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths;
}

// The deadline's reading, then `passes` end-of-pass readings of which only the
// last is past the next whole second.
std::vector<StretchedTime::Stretch> passesFrom(std::uint32_t start, std::uint64_t passes) {
  std::uint32_t before = (start / 100 + 1) * 100;  // the deadline itself does not end the loop
  return {{start, 1}, {before, passes - 1}, {before + 1, 1}};
}

enum class Request { None, Echo, Pause, Break };

// A pause ends at the run's first wait in it, as a key typed then would end
// it, so a paused shuffle goes on.
class PauseEndingDos : public testing::RecordingDosConsole {
 public:
  std::function<void()> onIdle;
  void idle() override {
    RecordingDosConsole::idle();
    if (onIdle) onIdle();
  }
};

struct Scenario {
  std::string name{};
  std::vector<std::string> entries{};
  std::vector<StretchedTime::Stretch> clock{};
  std::size_t capacity = StringSpace::standardCapacity;
  std::string firstHolding{};  // as the shuffle begins
  std::string secondHolding{};
  Single countBefore = 0;  // swapCount as the first pass begins
  bool fused = true;       // whether the fused loop may run
  Request request = Request::None;
  std::uint64_t requestAtReading = 0;
};

// Everything the shuffle leaves that the rest of the run could see.
struct Outcome {
  std::vector<std::pair<std::string, std::string>> values;

  void add(const std::string& name, Single value) {
    values.emplace_back(name, std::to_string(std::bit_cast<std::uint32_t>(value)) + " (" + std::to_string(value) + ")");
  }
  void add(const std::string& name, const std::string& value) { values.emplace_back(name, value); }
};

Outcome outcomeOf(ProgramRun& run, const StretchedTime& time, const std::optional<RunEnd>& end) {
  Outcome outcome;
  const RunVariables& v = run.vars;
  outcome.add("startTime", v.startTime);
  outcome.add("readIndex", v.readIndex);
  outcome.add("entryCount", v.entryCount);
  outcome.add("shuffleStart", v.shuffleStart);
  outcome.add("shuffleDeadline", v.shuffleDeadline);
  outcome.add("swapCount", v.swapCount);
  outcome.add("lastDraw", v.lastDraw);
  outcome.add("slotA", v.slotA);
  outcome.add("slotB", v.slotB);
  outcome.add("firstHolding", v.firstHolding.str());
  outcome.add("secondHolding", v.secondHolding.str());
  outcome.add("pickIndex", v.pickIndex);
  outcome.add("pickSlot", v.pickSlot);
  outcome.add("chosenName", v.chosenName.str());
  outcome.add("writeIndex", v.writeIndex);
  outcome.add("writeLimit", v.writeLimit);
  outcome.add("copyCommand", v.copyCommand.str());
  outcome.add("elapsedSeconds", v.elapsedSeconds);
  for (int i = EntryTable::firstPosition; i <= EntryTable::lastPosition; ++i)
    outcome.add("entry " + std::to_string(i), run.vars.entryTable.entrySlot(static_cast<Single>(i)).str());
  outcome.add("randomState", std::to_string(run.random.randomState));
  outcome.add("live bytes", std::to_string(StringSpace::instance().liveBytes()));
  outcome.add("clock readings", std::to_string(time.readings));
  outcome.add("printer echo", run.console.printerEcho() ? "on" : "off");
  outcome.add("ended by", end ? std::to_string(end->messageNumber()) : "nothing");
  outcome.add("at step", end ? std::to_string(run.site.step) + "." + std::to_string(run.site.call) : "");
  return outcome;
}

// One shuffle on fakes, from a scenario's start.
class ScenarioRun {
 public:
  explicit ScenarioRun(const Scenario& s) : scenario_(s) {
    StringSpace::instance().reset(s.capacity);
    time_.stretches = s.clock;
    dos_.onIdle = [this] { frame_->breakCheck().requestPause(); };
    frame_ = std::make_unique<Frame>(platform_);
    ProgramRun& run = frame_->run();
    if (s.request != Request::None) {
      time_.onReading = [this](std::uint64_t reading) {
        if (reading != scenario_.requestAtReading) return;
        if (scenario_.request == Request::Echo) frame_->breakCheck().requestEcho();
        if (scenario_.request == Request::Pause) frame_->breakCheck().requestPause();
        if (scenario_.request == Request::Break) frame_->breakCheck().requestBreak();
      };
    }
    for (std::size_t i = 0; i < s.entries.size(); ++i)
      run.vars.entryTable.entrySlot(static_cast<Single>(i + 1)) = ProgramString::fromBytes(s.entries[i]);
    run.vars.entryCount = static_cast<Single>(s.entries.size());
    run.vars.firstHolding = ProgramString::fromBytes(s.firstHolding);
    run.vars.secondHolding = ProgramString::fromBytes(s.secondHolding);
  }
  ~ScenarioRun() {
    frame_.reset();
    StringSpace::instance().reset();
  }
  ScenarioRun(const ScenarioRun&) = delete;
  ScenarioRun& operator=(const ScenarioRun&) = delete;

  BreakCheck& breakCheck() { return frame_->breakCheck(); }
  // Told the number of each reading of the clock, as the shuffle makes it.
  void atEachReading(std::function<void(std::uint64_t)> hook) { time_.onReading = std::move(hook); }

  // Steps 19 to 33, the passes made as `passes` says; with step 33 comes
  // its break check, where a request made in the last pass is acted on.
  Outcome shuffle(Passes passes) {
    ProgramRun& run = frame_->run();
    std::optional<RunEnd> end;
    try {
      runSteps(run, 19, firstPassStep - 1, passes);
      run.vars.swapCount = scenario_.countBefore;
      if (passes == Passes::Fused) {
        EXPECT_EQ(fusedPassesApply(run), scenario_.fused);
      }
      runSteps(run, firstPassStep, lastPassStep + 1, passes);
    } catch (const RunEnd& e) {
      end = e;
    }
    Outcome outcome = outcomeOf(run, time_, end);
    outcome.add("waits in a pause", std::to_string(dos_.idles));
    return outcome;
  }

 private:
  const Scenario& scenario_;
  FakePlatform fakes_;
  StretchedTime time_;
  PauseEndingDos dos_;
  Platform platform_{fakes_.files, time_, fakes_.video, dos_, fakes_.loader, {}, fakes_.keyboard};
  std::unique_ptr<Frame> frame_;
};

Outcome shuffle(const Scenario& s, Passes passes) { return ScenarioRun(s).shuffle(passes); }

const std::string& valueOf(const Outcome& outcome, const std::string& name) {
  for (const auto& [key, value] : outcome.values)
    if (key == name) return value;
  static const std::string none = "(none)";
  return none;
}

void expectSame(const Outcome& fused, const Outcome& steps) {
  ASSERT_EQ(fused.values.size(), steps.values.size());
  for (std::size_t i = 0; i < steps.values.size(); ++i)
    EXPECT_EQ(fused.values[i], steps.values[i]) << "fused loop, then steps";
}

std::vector<std::string> numbered(int count, const std::string& stem = "achtergrond-") {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i) + ".jpg");
  return names;
}

class ShuffleFusedTest : public ::testing::Test {
 protected:
  void TearDown() override { StringSpace::instance().reset(); }

  static void expectSameOutcome(const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) {
      SCOPED_TRACE(s.name);
      expectSame(shuffle(s, Passes::Fused), shuffle(s, Passes::Stepwise));
    }
  }
};

TEST_F(ShuffleFusedTest, LeavesWhatTheStepsLeaveForEveryListAndPassCount) {
  const std::uint32_t noon = at(12, 0, 0, 50);
  std::vector<Scenario> scenarios;
  for (int entries : {1, 2, 10, 500})
    for (std::uint64_t passes : {1, 2, 3, 41, 1000, 65537})
      scenarios.push_back({.name = std::to_string(entries) + " entries, " + std::to_string(passes) + " passes",
                           .entries = numbered(entries),
                           .clock = passesFrom(noon, passes)});
  // Empty lines are texts of no size.
  std::vector<std::string> someEmpty = numbered(10);
  someEmpty[2] = someEmpty[6] = "";
  scenarios.push_back({.name = "10 entries, two of them empty", .entries = someEmpty, .clock = passesFrom(noon, 1000)});
  expectSameOutcome(scenarios);
}

TEST_F(ShuffleFusedTest, LeavesWhatTheStepsLeavePastTheCountsLastWholeNumber) {
  // From 2^24 passes on swapCount stays at 16,777,216 while the passes go on.
  // The shuffle is taken up just before, as the steps would take 2^24 passes
  // too slowly here.
  const Single nearlyFull = 16777214;
  std::vector<Scenario> scenarios;
  for (std::uint64_t passes : {1, 2, 3, 1000})
    scenarios.push_back({.name = std::to_string(passes) + " passes after 16777214",
                         .entries = numbered(10),
                         .clock = passesFrom(at(8, 30, 0, 0), passes),
                         .countBefore = nearlyFull});
  scenarios.push_back({.name = "counted in full already",
                       .entries = numbered(10),
                       .clock = passesFrom(at(8, 30, 0, 0), 10),
                       .countBefore = 16777216});
  expectSameOutcome(scenarios);
}

TEST_F(ShuffleFusedTest, EndsAtTheSameReadingAcrossMidnightAndDaylightSavingChanges) {
  const std::vector<std::string> list = numbered(10);
  struct Case {
    const char* name;
    std::vector<StretchedTime::Stretch> clock;
  };
  const std::vector<Case> cases = {
      {"a reading on the deadline goes on", {{at(9, 0, 0, 50), 1}, {at(9, 0, 1, 0), 7}, {at(9, 0, 1, 1), 1}}},
      {"started on a whole second", {{at(9, 0, 0, 0), 1}, {at(9, 0, 0, 99), 5}, {at(9, 0, 1, 0), 5}, {at(9, 0, 1, 2), 1}}},
      {"the last second before midnight",
       {{at(23, 59, 59, 50), 1}, {at(23, 59, 59, 99), 20}, {at(0, 0, 0, 0), 20}, {at(0, 0, 0, 1), 1}}},
      {"running into midnight", {{at(23, 59, 58, 50), 1}, {at(23, 59, 58, 90), 30}, {at(0, 0, 0, 1), 1}}},
      {"clocks go back an hour", {{at(2, 59, 59, 50), 1}, {at(2, 59, 59, 99), 30}, {at(2, 0, 0, 0), 1}}},
      {"clocks go forward an hour", {{at(1, 59, 59, 50), 1}, {at(1, 59, 59, 99), 30}, {at(3, 0, 0, 0), 1}}},
      {"readings that change every pass",
       {{at(14, 0, 0, 10), 1}, {at(14, 0, 0, 11), 1}, {at(14, 0, 0, 12), 1}, {at(14, 0, 0, 13), 1}, {at(14, 0, 1, 1), 1}}},
  };
  std::vector<Scenario> scenarios;
  for (const Case& c : cases) scenarios.push_back({.name = c.name, .entries = numbered(10), .clock = c.clock});
  expectSameOutcome(scenarios);
}

// Texts with the sizes the string space counts for them.
std::size_t sizeOf(const std::string& text) { return text.empty() ? 0 : text.size() + StringSpace::headerSize; }

std::size_t sizeOfAll(const std::vector<std::string>& texts) {
  std::size_t sum = 0;
  for (const std::string& text : texts) sum += sizeOf(text);
  return sum;
}

TEST_F(ShuffleFusedTest, NearlyFullStringSpaceFailsAtTheSameCopyOrNotAtAll) {
  // Ten entries: the first pass exchanges 5 with itself, the second 3 and 7.
  std::vector<std::string> list = numbered(10, "e");
  list[4] = std::string(40, '5');
  list[2] = std::string(100, '3');
  list[6] = std::string(200, '7');
  const std::size_t s5 = sizeOf(list[4]);
  const std::size_t s3 = sizeOf(list[2]);
  const std::size_t s7 = sizeOf(list[6]);
  const std::string large(300, 'h');
  struct Case {
    const char* name;
    std::size_t room;  // the capacity less the table's texts
    bool fused;
    int failingStep;  // the copy that finds no room, 0 for none
    std::string firstHolding = "";
    std::string secondHolding = "";
  };
  const std::vector<Case> cases = {
      {"room for three of the largest text: the loop runs", 3 * s7, true, 0},
      // The bound is tight: in the 500 passes entry 7's text meets itself.
      {"one byte less: the steps run, and a copy finds no room", 3 * s7 - 1, false, 30},
      {"first pass, hold entry B fails", s5 - 1, false, 28},
      {"first pass, hold entry A fails", 2 * s5 - 1, false, 29},
      {"first pass, entry A gets B fails", 3 * s5 - 1, false, 30},
      // Holdings 5 and 5, exchanging 3 and 7.
      {"second pass, hold entry B fails", 2 * s5 + s7 - 1, false, 28},
      {"second pass, hold entry A fails", s5 + s7 + s3 - 1, false, 29},
      {"second pass, entry A gets B fails", s3 + 2 * s7 - 1, false, 30},
      {"large holdings as the shuffle begins", 3 * sizeOf(large), true, 0, large, "h"},
      {"holdings one byte too large", 3 * sizeOf(large) - 1, false, 0, large, "h"},
  };
  std::vector<Scenario> scenarios;
  for (const Case& c : cases) {
    scenarios.push_back({.name = c.name,
                         .entries = list,
                         .clock = passesFrom(at(10, 0, 0, 0), 500),
                         .capacity = sizeOfAll(list) + c.room,
                         .firstHolding = c.firstHolding,
                         .secondHolding = c.secondHolding,
                         .fused = c.fused});
  }
  expectSameOutcome(scenarios);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Outcome steps = shuffle(scenarios[i], Passes::Stepwise);
    EXPECT_EQ(valueOf(steps, "at step"), cases[i].failingStep == 0 ? "" : std::to_string(cases[i].failingStep) + ".0");
    EXPECT_EQ(valueOf(steps, "ended by"),
              cases[i].failingStep == 0 ? "nothing" : std::to_string(runtimeErrorGroup + OutOfStringSpace));
  }
}

TEST_F(ShuffleFusedTest, LargestTextCountsForTheGateWhereverItStands) {
  // The gate's bound is three of the largest text above what the table
  // holds: at the bound the loop runs, a byte short of it the steps do.
  // The other texts' lengths are drawn, the same every time.
  std::mt19937 generator(21);
  const std::string largest(120, 'L');
  std::vector<Scenario> scenarios;
  for (int entries : {1, 2, 10, 500}) {
    std::uniform_int_distribution<std::size_t> otherLength(0, largest.size() - 1);
    for (int position : {1, (entries + 1) / 2, entries}) {
      std::vector<std::string> list;
      for (int i = 1; i <= entries; ++i) list.push_back(std::string(otherLength(generator), 'a'));
      list[static_cast<std::size_t>(position - 1)] = largest;
      for (int offset : {-1, 0, 1}) {
        const std::size_t room = 3 * sizeOf(largest) - 1 + static_cast<std::size_t>(offset + 1);
        scenarios.push_back({.name = std::to_string(entries) + " entries, the largest at " + std::to_string(position) +
                                     ", room " + (offset < 0 ? "a byte short of" : offset == 0 ? "at" : "a byte past") +
                                     " the bound",
                             .entries = list,
                             .clock = passesFrom(at(10, 0, 0, 0), 200),
                             .capacity = sizeOfAll(list) + room,
                             .fused = offset >= 0});
      }
    }
  }
  expectSameOutcome(scenarios);
}

TEST_F(ShuffleFusedTest, RequestsAreActedOnBeforeTheSameStep) {
  const std::vector<std::string> list = numbered(10);
  const auto clock = passesFrom(at(16, 0, 0, 20), 300);
  struct Case {
    const char* name;
    Request request;
    std::uint64_t atReading;  // the deadline's is the first, then one per pass
  };
  const std::vector<Case> cases = {
      {"break before the first pass", Request::Break, 1},
      {"pause before the first pass", Request::Pause, 1},
      {"printer echo asked for before the first pass", Request::Echo, 1},
      {"printer echo asked for during a pass", Request::Echo, 100},
      {"break during a pass", Request::Break, 100},
      {"pause during a pass", Request::Pause, 100},
      {"break during the last pass", Request::Break, 301},
      {"pause during the last pass", Request::Pause, 301},
  };
  std::vector<Scenario> scenarios;
  for (const Case& c : cases) {
    scenarios.push_back({.name = c.name,
                         .entries = numbered(10),
                         .clock = passesFrom(at(16, 0, 0, 20), 300),
                         .request = c.request,
                         .requestAtReading = c.atReading});
  }
  expectSameOutcome(scenarios);
  // The requests were acted on, in both.
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Outcome fused = shuffle(s, Passes::Fused);
    EXPECT_EQ(valueOf(fused, "waits in a pause"), s.request == Request::Pause ? "1" : "0");
    EXPECT_EQ(valueOf(fused, "ended by"), s.request == Request::Break ? std::to_string(breakMessage) : "nothing");
  }
}

TEST_F(ShuffleFusedTest, RequestsAtAnyMomentLeaveTheShuffleAsWithout) {
  // Printer-echo requests from another thread land at any of the passes'
  // break checks; every one hands over to the steps and back, and the
  // shuffle must end as it ends without them.
  constexpr std::uint64_t passes = 200000;
  constexpr std::uint64_t waits = 10;
  Scenario plain{.name = "no requests", .entries = numbered(500), .clock = passesFrom(at(11, 0, 0, 0), passes)};
  Outcome expected = shuffle(plain, Passes::Stepwise);
  ScenarioRun interrupted(plain);
  std::atomic<int> requests{0};
  // However fast the passes are, the shuffle waits at some readings of the
  // clock for another request, so that requests land all through it.
  std::uint64_t waited = 0;
  interrupted.atEachReading([&](std::uint64_t reading) {
    if (reading % (passes / waits) != 0) return;
    const int seen = requests.load();
    while (requests.load() == seen) std::this_thread::yield();
    ++waited;
  });
  std::jthread asker([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      interrupted.breakCheck().requestEcho();
      ++requests;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  Outcome got = interrupted.shuffle(Passes::Fused);
  asker.request_stop();
  asker.join();
  ASSERT_EQ(waited, waits);
  EXPECT_GE(requests.load(), static_cast<int>(waits));
  // How many of the requests were seen apart is the thread's timing.
  for (Outcome* o : {&got, &expected})
    std::erase_if(o->values, [](const auto& value) { return value.first == "printer echo"; });
  expectSame(got, expected);
}

}  // namespace
}  // namespace kavelo
