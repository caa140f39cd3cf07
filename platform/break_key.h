// The break key (Ctrl-C, SIGINT), and SIGTERM and SIGHUP like it: the
// handler only notes it, and the run ends at its next safe point through the
// common exit, so that the end-of-run routines run and no rewrite is cut
// off half way.
#pragma once

namespace kelp {

// The exit code of a run ended by the break key.
inline constexpr int kBreakExitCode = 255;

// Notes a press of the break key (or a termination signal, whose exit code
// is given); true for the first one. Safe inside a signal handler.
bool NoteBreak(int exit_code = kBreakExitCode);
// The exit code noted by the first NoteBreak (0 when there was none).
int NotedBreakCode();
// After the break key: ends the program with exit code 255 (or the code of
// the termination signal noted) through the end-of-run routines
// (ExitProgram); returns at once otherwise. Called where the run may stop:
// between its steps and while it waits, never inside a rewrite.
void EndOnBreak();

}  // namespace kelp
