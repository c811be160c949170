// SPDX-License-Identifier: MIT
#pragma once
// The program run: one straight pass through a fixed table of numbered
// steps over the run's variables, with the break check before every step and
// every repetition of a step inside a loop.

#include <cstdint>
#include <string_view>

#include "app/list_file.h"
#include "app/run_variables.h"

namespace kavelo {

class Console;
class Clock;
class RandomGenerator;
class BreakCheck;
class CommandExecution;

// Where the run is: the step being carried out and the call inside it that
// is under way. A failure's reported address is taken from it.
struct CallSite {
  std::uint8_t step = 0;
  std::uint8_t call = 0;
};

// Everything a step touches. Each component exists once.
struct ProgramRun {
  RunVariables vars;
  Console& console;
  Clock& clock;
  RandomGenerator& random;
  ListFile& listFile;
  BreakCheck& breakCheck;
  CommandExecution& commands;
  CallSite site;

  // Marks the next call of the current step (numbered from 0).
  void at(std::uint8_t call) { site.call = call; }
};

// A step's action gives the number of the step that follows it.
using StepAction = int (*)(ProgramRun&);

struct Step {
  int number;
  std::string_view does;  // what the step does, for a reader of the table
  StepAction action;
};

inline constexpr int lastStep = 69;

// Carries out the steps until the last, endProgram, whose end of the run the
// caller performs. A failure or a break leaves by RunEnd.
void runProgram(ProgramRun& run);

// The shuffle's passes, steps 22 to 32: the fused loop beside the table
// wherever it is shown to do exactly what the steps do, or the steps one by
// one, which are the definition and the fused loop's judge.
enum class Passes { Fused, Stepwise };
inline constexpr int firstPassStep = 22;
inline constexpr int lastPassStep = 32;

// Carries out the steps from `first` on, until a step leads past `last`.
// The run itself is runSteps(run, 1, lastStep).
void runSteps(ProgramRun& run, int first, int last, Passes passes = Passes::Fused);

// The actions of steps `first` to `last`, which must follow one another,
// without their break checks: for a loop that has made the checks itself.
void runStepActions(ProgramRun& run, int first, int last);

}  // namespace kavelo
