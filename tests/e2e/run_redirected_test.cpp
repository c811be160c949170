// SPDX-License-Identifier: MIT
// The built kavelo on a machine folder of its own, with standard output
// redirected: every byte it writes and every byte of the list it leaves.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/reported_shuffle.h"
#include "support/sample_machine.h"

namespace kavelo {
namespace {

using testing::crLfSplit;
using testing::isTheRunsOrder;
using testing::SampleMachine;

std::vector<std::string> sampleNames() {
  return {"zonsondergang.jpg", "molens.jpg", "tulpen.jpg", "grachten.jpg", "strand.jpg", "duinen.jpg",
          "polder.jpg",        "kust.jpg",   "bos.jpg",    "sneeuw.jpg",   "haven.jpg",  "heide.jpg"};
}

// What a run prints around the values that depend on the clock. A run that
// starts late in a second takes under 0.1 s, which shows as 8.203125E-02;
// a fast machine's count shows as 1.677722E+07.
const std::regex runOutput(
    "\r\n\r\n"
    "          KAVELO: Windows-achtergrond-verwissel-programma\r\n"
    "          Versie twee-en-een-half\r\n"
    "\r\n"
    "Er zijn  ([.0-9E+-]+)  bestandsnamen verwisseld\r\n"
    "\r\n"
    "RND  ([.0-9E+-]+)  X  ([0-9]+)  achtergronden = achtergrondnummer  ([0-9]+) \r\n"
    "Achtergrond wordt: ((?:\r\n)?[^\r\n]*)\r\n"
    "\r\n"
    "        1 file\\(s\\) copied\r\n"
    "Het proces heeft  ([.0-9E+-]+)  seconden geduurd.....\r\n");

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
    EXPECT_TRUE(isTheRunsOrder(result.output, c.list, crLfSplit(machine.list())));
    EXPECT_EQ(fields[3].str(), std::to_string(c.list.size()));
    std::string chosen = fields[5].str();
    if (chosen.starts_with("\r\n")) chosen.erase(0, 2);
    EXPECT_EQ(machine.read(machine.onC("windows/temp.jpg")), machine.read(machine.onC("windows/" + chosen)));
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
    std::vector<std::string> after = crLfSplit(machine.list());
    EXPECT_TRUE(isTheRunsOrder(result.output, order, after));
    order = after;
  }
}

TEST(RunRedirectedTest, LongChosenNameStartsOnItsOwnLine) {
  struct Case {
    std::size_t length;
    bool ownLine;
  };
  for (const Case& c : std::vector<Case>{{61, false}, {62, true}}) {
    SampleMachine machine;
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
