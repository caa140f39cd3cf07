// Giving the terminal back on every way out, signals included: the saved
// terminal modes and the bytes that leave the alternate screen, show the
// cursor and reset the colours, written with async-signal-safe calls only.
#pragma once

#include <termios.h>

#include <string>

namespace kelp {

// Records what restores the terminal: the bytes to write to out_fd and, when
// modes is not null, the modes to set on modes_fd. Replaces an earlier record.
void ArmTerminalRestore(int out_fd, const std::string& bytes, int modes_fd, const termios* modes);
// Forgets the record (the terminal was given back the ordinary way).
void DisarmTerminalRestore();
// Writes the bytes and sets the saved modes once; later calls do nothing.
// Safe inside a signal handler.
void RestoreTerminalNow();
// Installs the handlers: SIGINT, SIGTERM and SIGHUP ask the run to end at
// its next EndOnBreak (platform/break_key.h) with exit code 255, 143 or 129,
// and a second one before that restores and ends at once with that code; crash signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) restore and take their default
// action, where no other handler is installed already.
void InstallTerminalSignals();
// Puts back the handlers that were there before InstallTerminalSignals, for
// every signal that is still handled here (a later take-over is kept).
void RemoveTerminalSignals();

}  // namespace kelp
