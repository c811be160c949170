// SPDX-License-Identifier: MIT
#pragma once
// The shuffle's passes (steps 22 to 32) as one loop in whole numbers, beside
// the step table that defines them. It runs only where it is shown to leave
// exactly what the steps leave; the run cannot tell which of the two ran.

namespace kavelo {

struct ProgramRun;

// What runFusedPasses gives when the loop does not apply: the steps run.
inline constexpr int notFused = 0;

// Makes passes from step 22 on, its break check already made, until the
// clock passes the deadline (gives 33) or a request waits at a break check
// (gives the step before which it waits, the run's variables as the steps
// would leave them there). The caller then makes that step's break check.
int runFusedPasses(ProgramRun& run);

// Whether the loop can stand in for the steps from this state.
bool fusedPassesApply(ProgramRun& run);

}  // namespace kavelo
