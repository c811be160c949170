// SPDX-License-Identifier: MIT
#include "app/program_run.h"

#include <array>

#include "app/shuffle.h"
#include "app/shuffle_fused.h"
#include "console/console.h"
#include "system/break_check.h"
#include "system/clock.h"
#include "system/random_generator.h"
#include "system/run_command.h"

namespace kavelo {

namespace {

// Runs a program laid out as a table of 69 numbered steps, which share their data through
// ProgramRun and tell by their return value where to go on. The steps read the list, shuffle it
// until a deadline, pick an entry, write the list back, run two commands and report the time
// taken. runSteps follows the returned numbers, so a step that returns a lower one makes a loop,
// and it checks for a break ahead of each step it runs. runStepActions instead goes straight
// through a range.
constexpr int next = 0;  // go on with the following step
// Steps count from 1, so neither 0 nor -1 can be mistaken for a jump to a step.
constexpr int endOfRun = -1;

// The two colour thresholds are compared as the Singles nearest to 1.7 and
// 1.8 (3FD9999Ah and 3FE66666h).
constexpr Single slowThreshold = 1.7f;
constexpr Single fastThreshold = 1.8f;

constexpr std::array<Step, lastStep> steps{{
    {1, "clear the screen", [](ProgramRun& r) { r.console.clearScreen(); return next; }},
    {2, "note the time", [](ProgramRun& r) { r.vars.startTime = r.clock.secondsSinceMidnight(); return next; }},
    {3, "nothing", [](ProgramRun&) { return next; }},
    {4, "empty line", [](ProgramRun& r) { r.console.printLine(""); return next; }},
    {5, "empty line", [](ProgramRun& r) { r.console.printLine(""); return next; }},
    {6, "yellow", [](ProgramRun& r) { r.console.setColor(14, 0); return next; }},
    {7, "banner", [](ProgramRun& r) {
       r.console.printLine("          KAVELO: Windows-achtergrond-verwissel-programma");
       return next;
     }},
    {8, "banner", [](ProgramRun& r) { r.console.printLine("          Versie twee-en-een-half"); return next; }},
    {9, "empty line", [](ProgramRun& r) { r.console.printLine(""); return next; }},
    {10, "bright white", [](ProgramRun& r) { r.console.setColor(15, 0); return next; }},

    // Reading the list.
    {11, "open the list for reading", [](ProgramRun& r) { r.listFile.openForReading(); return next; }},
    {12, "no line read yet", [](ProgramRun& r) { r.vars.readIndex = 0; return next; }},
    {13, "start of the reading loop", [](ProgramRun&) { return next; }},
    {14, "next position", [](ProgramRun& r) { r.vars.readIndex = store(r.vars.readIndex + Wide{1}); return next; }},
    {15, "read one line", [](ProgramRun& r) {
       // Step 14 has already raised readIndex, so the first line goes to entry 1. The end is
       // tested only afterwards, in step 16, so a list without any data raises "Input past end of
       // file" here.
       r.listFile.readLine(r.vars.entryTable, r.vars.readIndex);
       return next;
     }},
    {16, "more lines?", [](ProgramRun& r) { return r.listFile.endOfList() ? next : 14; }},
    {17, "count the entries", [](ProgramRun& r) { r.vars.entryCount = r.vars.readIndex; return next; }},

    // Shuffling until the clock passes the next whole second.
    {18, "nothing", [](ProgramRun&) { return next; }},
    {19, "take the deadline", [](ProgramRun& r) { takeShuffleDeadline(r.vars, r.clock); return next; }},
    {20, "no passes yet", [](ProgramRun& r) { r.vars.swapCount = 0; return next; }},
    {21, "start of the shuffle loop", [](ProgramRun&) { return next; }},
    {22, "count the pass", [](ProgramRun& r) { r.vars.swapCount = store(r.vars.swapCount + Wide{1}); return next; }},
    {23, "draw", [](ProgramRun& r) { r.vars.lastDraw = r.random.nextRandom(); return next; }},
    {24, "draw slot A", [](ProgramRun& r) {
       // A pass takes three draws in a fixed order: lastDraw, slot A, slot B. Moving or dropping
       // one changes which slots the later ones choose.
       r.vars.slotA = floorToPosition(r.random.nextRandom(), r.vars.entryCount);
       return next;
     }},
    {25, "draw slot B", [](ProgramRun& r) {
       r.vars.slotB = floorToPosition(r.random.nextRandom(), r.vars.entryCount);
       return next;
     }},
    {26, "slot A into the table", [](ProgramRun& r) {
       r.vars.slotA = raiseBelowOne(r.vars.slotA, r.vars.entryCount);
       return next;
     }},
    {27, "slot B into the table", [](ProgramRun& r) {
       r.vars.slotB = raiseBelowOne(r.vars.slotB, r.vars.entryCount);
       return next;
     }},
    {28, "hold entry B", [](ProgramRun& r) {
       // Both entries are held before either slot is written. With X in slot A and Y in slot B,
       // firstHolding becomes Y and secondHolding X; then A gets Y and B gets X. When both slots
       // are the same, the entry just gets its own text back.
       r.vars.firstHolding = r.vars.entryTable.entrySlot(r.vars.slotB);
       return next;
     }},
    {29, "hold entry A", [](ProgramRun& r) {
       r.vars.secondHolding = r.vars.entryTable.entrySlot(r.vars.slotA);
       return next;
     }},
    {30, "entry A gets B", [](ProgramRun& r) {
       r.vars.entryTable.entrySlot(r.vars.slotA) = r.vars.firstHolding;
       return next;
     }},
    {31, "entry B gets A", [](ProgramRun& r) {
       r.vars.entryTable.entrySlot(r.vars.slotB) = r.vars.secondHolding;
       return next;
     }},
    {32, "past the deadline?", [](ProgramRun& r) { return passedDeadline(r.vars, r.clock) ? next : 22; }},

    // Reports and the pick.
    {33, "report the passes", [](ProgramRun& r) { r.console.printText("Er zijn "); return next; }},
    {34, "red", [](ProgramRun& r) { r.console.setColor(4, 0); return next; }},
    {35, "pass count", [](ProgramRun& r) { r.console.printNumber(r.vars.swapCount); return next; }},
    {36, "bright white", [](ProgramRun& r) { r.console.setColor(15, 0); return next; }},
    {37, "report the passes", [](ProgramRun& r) { r.console.printLine(" bestandsnamen verwisseld"); return next; }},
    {38, "empty line", [](ProgramRun& r) { r.console.printLine(""); return next; }},
    {39, "pick", [](ProgramRun& r) {
       // No new draw is made: this is the lastDraw of the final pass, the same value that step 40
       // prints, so the report shows the draw behind the pick.
       r.vars.pickIndex = floorToPosition(r.vars.lastDraw, r.vars.entryCount);
       return next;
     }},
    {40, "report the draw", [](ProgramRun& r) {
       r.console.printText("RND ");
       r.at(1);
       r.console.printNumber(r.vars.lastDraw);
       r.at(2);
       r.console.printText(" X ");
       r.at(3);
       r.console.printNumber(r.vars.entryCount);
       r.at(4);
       r.console.printText(" achtergronden = achtergrondnummer ");
       return next;
     }},
    {41, "red", [](ProgramRun& r) { r.console.setColor(4, 0); return next; }},
    {42, "background number", [](ProgramRun& r) { r.console.printNumberLine(r.vars.pickIndex); return next; }},
    {43, "bright white", [](ProgramRun& r) { r.console.setColor(15, 0); return next; }},
    {44, "pick slot", [](ProgramRun& r) { r.vars.pickSlot = r.vars.pickIndex; return next; }},
    {45, "pick slot into the table", [](ProgramRun& r) {
       // Only pickSlot is adjusted; pickIndex keeps the number that step 42 has printed.
       r.vars.pickSlot = raiseBelowOne(r.vars.pickSlot, r.vars.entryCount);
       return next;
     }},
    {46, "the chosen name", [](ProgramRun& r) {
       r.vars.chosenName = r.vars.entryTable.entrySlot(r.vars.pickSlot);
       return next;
     }},
    {47, "report the choice", [](ProgramRun& r) { r.console.printText("Achtergrond wordt: "); return next; }},
    {48, "blinking yellow on blue", [](ProgramRun& r) { r.console.setColor(30, 1); return next; }},
    {49, "the chosen name", [](ProgramRun& r) { r.console.printLine(r.vars.chosenName.view()); return next; }},
    {50, "empty line", [](ProgramRun& r) { r.console.printLine(""); return next; }},
    {51, "bright white", [](ProgramRun& r) { r.console.setColor(15, 0); return next; }},

    // Rewriting the list in its new order.
    {52, "close the list", [](ProgramRun& r) { r.listFile.closeListFile(); return next; }},
    {53, "open the list for writing", [](ProgramRun& r) { r.listFile.openForWriting(); return next; }},
    {54, "first entry to write", [](ProgramRun& r) {
       // The limit is tested before the first write, so a limit below 1 goes straight to the close
       // at step 57.
       r.vars.writeLimit = r.vars.entryCount;
       r.vars.writeIndex = 1;
       return r.vars.writeIndex > r.vars.writeLimit ? 57 : next;
     }},
    {55, "write one entry", [](ProgramRun& r) {
       const ProgramString& entry = r.vars.entryTable.entrySlot(r.vars.writeIndex);
       r.at(1);
       r.listFile.writeLine(entry.view());
       return next;
     }},
    {56, "next entry", [](ProgramRun& r) {
       // With three entries, step 55 runs for 1, 2 and 3; writeIndex then becomes 4, the test
       // fails and the run goes on to step 57.
       r.vars.writeIndex = store(r.vars.writeIndex + Wide{1});
       return r.vars.writeIndex <= r.vars.writeLimit ? 55 : next;
     }},
    {57, "close the list", [](ProgramRun& r) { r.listFile.closeAfterWriting(); return next; }},

    // The two commands.
    {58, "change directory", [](ProgramRun& r) { r.commands.runCommand("cd c:\\windows"); return next; }},
    {59, "build the copy command", [](ProgramRun& r) {
       // The command is joined in two stages, and head must live until the second has read it. A
       // chosen name c:\pics\a.bmp gives "copy c:\pics\a.bmp temp.jpg". The target has no folder,
       // so it relies on the change of directory in step 58.
       TemporaryText head;
       joinInto(head, "copy ", r.vars.chosenName);
       r.at(1);
       TemporaryText whole;
       joinInto(whole, head.text(), " temp.jpg");
       r.vars.copyCommand = whole.take();
       return next;
     }},
    {60, "copy the picture", [](ProgramRun& r) { r.commands.runCommand(r.vars.copyCommand.view()); return next; }},

    // The time report.
    {61, "report the time", [](ProgramRun& r) { r.console.printText("Het proces heeft "); return next; }},
    {62, "elapsed time", [](ProgramRun& r) {
       // Counted from step 2, so reading, shuffling, rewriting and both commands are included, but
       // not the printing of the remaining report.
       r.vars.elapsedSeconds = elapsedSince(r.vars.startTime, r.clock.secondsSinceMidnight());
       return next;
     }},
    {63, "red when slow", [](ProgramRun& r) {
       if (r.vars.elapsedSeconds > slowThreshold) r.console.setColor(4, 0);
       return next;
     }},
    {64, "green when fast", [](ProgramRun& r) {
       // The two ranges overlap, so the order of steps 63 and 64 matters. At 1.75 seconds the
       // colour is first set to red, as 1.75 is above 1.7, then to green, as it is below 1.8, and
       // the number appears in green.
       if (r.vars.elapsedSeconds < fastThreshold) r.console.setColor(2, 0);
       return next;
     }},
    {65, "elapsed time", [](ProgramRun& r) { r.console.printNumber(r.vars.elapsedSeconds); return next; }},
    {66, "bright white", [](ProgramRun& r) { r.console.setColor(15, 0); return next; }},
    {67, "report the time", [](ProgramRun& r) { r.console.printLine(" seconden geduurd....."); return next; }},
    {68, "plain colours", [](ProgramRun& r) { r.console.setColor(7, 0); return next; }},
    {69, "endProgram", [](ProgramRun&) { return endOfRun; }},
}};

// A step is found by its number, so each row must sit at its number.
constexpr bool numberedInOrder() {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].number != static_cast<int>(i) + 1) return false;
  return true;
}
// Checked while compiling, since a misplaced row would otherwise run the wrong action, and the
// jumps to 14, 22, 55 and 57 would land on other steps.
static_assert(numberedInOrder());

}  // namespace

void runProgram(ProgramRun& run) { runSteps(run, 1, lastStep); }

// Runs from first until a step ends the run or the next number lies past last. Jumps back are
// followed: 14 to 16 repeats until the list is read, then stops at 17. The bounds are not checked,
// so first must be at least 1 and last at most lastStep.
void runSteps(ProgramRun& run, int first, int last, Passes passes) {
  int number = first;
  while (number != endOfRun && number <= last) {
    // During this check site still names the step before, as it is set only afterwards.
    run.breakCheck.checkBreak();
    run.site = CallSite{static_cast<std::uint8_t>(number), 0};
    // The fused loop is tried only when the range holds a whole pass, so a caller who stops
    // partway through one gets the single steps.
    if (number == firstPassStep && passes == Passes::Fused && last >= lastPassStep) {
      // The fused loop gives the step the run goes on at, before whose break
      // check it stopped. Where it does not apply, the steps make the rest of
      // this shuffle: in a run what keeps it out, a string space too full for
      // the list's texts, stays so while the passes only move those texts.
      int following = runFusedPasses(run);
      if (following != notFused) {
        number = following;
        continue;
      }
      // Changes this call's own copy, so later passes skip the attempt; another call of runSteps
      // may try again.
      passes = Passes::Stepwise;
    }
    const Step& step = steps[static_cast<std::size_t>(number - 1)];
    int following = step.action(run);
    // For example, step 32 gives 22 for another pass, or next, which leads to 33.
    number = following == next ? number + 1 : following;
  }
}

// Ignores what the actions return and makes no break check, so each step from first to last runs
// once. A range over steps 22 to 32 is exactly one pass, whatever the clock says, and nothing runs
// when first is above last.
void runStepActions(ProgramRun& run, int first, int last) {
  for (int number = first; number <= last; ++number) {
    run.site = CallSite{static_cast<std::uint8_t>(number), 0};
    steps[static_cast<std::size_t>(number - 1)].action(run);
  }
}

}  // namespace kavelo
