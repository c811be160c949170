// SPDX-License-Identifier: MIT
// The built kavelo on a machine folder of its own, with standard output
// redirected: every byte it writes and every byte of the list it leaves.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/format_single.h"
#include "support/reference_shuffle.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::crLfLines;
using testing::crLfSplit;
using testing::referenceShuffle;
using testing::SampleMachine;

// The names must be pictures the sample machine has in its windows folder, because the tests
// expect the copy of whichever is chosen to succeed. The list of five hundred below relies on
// there being twelve.
std::vector<std::string> sampleNames() {
  return {"zonsondergang.jpg", "molens.jpg", "tulpen.jpg", "grachten.jpg", "strand.jpg", "duinen.jpg",
          "polder.jpg",        "kust.jpg",   "bos.jpg",    "sneeuw.jpg",   "haven.jpg",  "heide.jpg"};
}

// What a run prints around the values that depend on the clock. A run that
// starts late in a second takes under 0.1 s, which shows as 8.203125E-02.
const std::regex runOutput(
    "\r\n\r\n"
    "          KAVELO: Windows-achtergrond-verwissel-programma\r\n"
    "          Versie twee-en-een-half\r\n"
    "\r\n"
    "Er zijn  ([.0-9E+]+)  bestandsnamen verwisseld\r\n"
    "\r\n"
    "RND  ([.0-9E+-]+)  X  ([0-9]+)  achtergronden = achtergrondnummer  ([0-9]+) \r\n"
    "Achtergrond wordt: ((?:\r\n)?[^\r\n]*)\r\n"
    "\r\n"
    "        1 file\\(s\\) copied\r\n"
    "Het proces heeft  ([.0-9E+-]+)  seconden geduurd.....\r\n");

// The count of passes shown that leaves the entries as the list holds
// them; nullopt for none, or for a count shown past where it can tell.
std::optional<long> passesShownLeaving(const std::vector<std::string>& entries, const std::string& shown,
                                       const std::string& list) {
  std::optional<testing::PassCounts> counts = testing::passCountsShown(shown);
  if (!counts || list != crLfLines(crLfSplit(list))) return std::nullopt;
  return testing::passesLeaving(entries, *counts, crLfSplit(list));
}

struct RunCase {
  const char* name;
  std::vector<std::string> list;
};

TEST(RunRedirectedTest, PrintsTheReportsAndLeavesTheListInTheOrderOfItsPasses) {
  std::vector<std::string> fiveHundred;
  for (int i = 0; i < 500; ++i) fiveHundred.push_back(sampleNames()[static_cast<std::size_t>(i % 12)]);
  const std::vector<RunCase> cases = {
      {"the sample list", sampleNames()},
      {"one entry", {"molens.jpg"}},
      {"five hundred entries", fiveHundred},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMachine machine;
    machine.setList(c.list);
    testing::ProcessResult result = machine.runKavelo();
    EXPECT_EQ(result.exitStatus, 0);

    std::smatch fields;
    ASSERT_TRUE(std::regex_match(result.output, fields, runOutput)) << result.output;
    std::optional<long> passes = passesShownLeaving(c.list, fields[1], machine.list());
    ASSERT_TRUE(passes) << result.output;
    testing::ShuffleOutcome expected = referenceShuffle(c.list, *passes);
    EXPECT_EQ(fields[2].str(), formatSingle(static_cast<Single>(expected.lastDrawState) / 16777216.0f).substr(1));
    EXPECT_EQ(fields[3].str(), std::to_string(c.list.size()));
    EXPECT_EQ(std::stoi(fields[4]), expected.pickIndex);
    EXPECT_EQ(fields[5].str(), expected.chosen);
    EXPECT_EQ(machine.list(), crLfLines(expected.order));
    EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), machine.read(machine.onC("windows/" + expected.chosen)));
    EXPECT_LT(std::stod(fields[6]), 5.0);
  }
}

TEST(RunRedirectedTest, EachRunStartsFromTheOrderThePreviousOneLeft) {
  SampleMachine machine;
  std::vector<std::string> order = sampleNames();
  for (int run = 0; run < 3; ++run) {
    testing::ProcessResult result = machine.runKavelo();
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(result.output, fields, runOutput));
    EXPECT_TRUE(passesShownLeaving(order, fields[1], machine.list())) << result.output;
    order = crLfSplit(machine.list());
  }
}

// "Achtergrond wordt: " takes 19 columns, so a name of 61 ends at column 80 and one of 62 would
// need 81. The list has a single entry, which makes the choice certain.
TEST(RunRedirectedTest, LongChosenNameStartsOnItsOwnLine) {
  struct Case {
    std::size_t length;
    bool ownLine;
  };
  for (const Case& c : std::vector<Case>{{61, false}, {62, true}}) {
    SampleMachine machine;
    // Four characters are left for ".jpg": a length of 61 means 57 times "n".
    std::string name(c.length - 4, 'n');
    name += ".jpg";
    machine.setList({name});
    testing::ProcessResult result = machine.runKavelo();
    std::string expectedLine = c.ownLine ? "Achtergrond wordt: \r\n" + name + "\r\n" : "Achtergrond wordt: " + name + "\r\n";
    EXPECT_NE(result.output.find(expectedLine), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace kavelo
