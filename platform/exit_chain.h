// The program's one chain of end-of-run routines.
//
// Every unit with a step for the end of the run installs it here. The
// routines run in reverse order of installation, each exactly once: on
// ExitProgram, and on a normal return from main (the chain hooks the
// process's own exit once the first routine is installed). The break key
// ends the run through ExitProgram at its next safe point (break_key.h); the
// fatal signals end the process without running the chain.
#pragma once

namespace kelp {

using ExitRoutine = void (*)();

// Puts r in front of the routines installed before it, so it runs first.
void InstallExitRoutine(ExitRoutine r);
// Runs every installed routine, newest first, and empties the chain; a
// routine installed while the chain runs runs next. Later calls run only
// what was installed since.
void RunExitRoutines();
// Runs the chain, then ends the process with code. Called from inside a
// running routine, it finishes the rest of the chain first.
[[noreturn]] void ExitProgram(int code);
// Number of routines waiting to run (for tests and diagnostics).
int PendingExitRoutines();

}  // namespace kelp
