// The fatal stop: a one-line message, a key, and exit code 1.
//
// Every failure that the update run does not handle itself ends here. The
// program ends through the end-of-run chain (platform/exit_chain.h), so
// windows are closed and the screen, cursor and directory given back. These
// operations cannot fail.
#pragma once

#include <string>

#include "common/status.h"
#include "common/text.h"

namespace kelp {

// The message StopOnStatus shows for code: empty for 0 modulo 10000,
// "ERROR : out of memory" for 8, "ERROR : BAD KELP file format" for 9964
// and 9965, else "ERROR : KELP file. " and the StatusText of code.
Text FatalStatusMessage(StatusCode code);
// Returns only when code is 0 modulo 10000; otherwise StopWithMessage with
// FatalStatusMessage(code).
void StopOnStatus(StatusCode code);
// Beeps, shows message in a key-waiting box in colour slot 7 at the middle
// row, centred, waits for any key and ends the program with exit code 1.
// With standard-error mode on, or no screen kit, the message goes to
// standard error as one line and no key is awaited.
[[noreturn]] void StopWithMessage(const Text& message);
// StopWithMessage that ends the program with exit_code instead of 1.
[[noreturn]] void StopWithExitCode(const Text& message, int exit_code);
// Standard-error mode, for runs without anyone at the keyboard; off at start.
// The message goes out as UTF-8 with its control characters written out.
void SetFatalStopToStandardError(bool on);
// Told of every stop before the program ends, with the message and the
// status code behind it (0 for a stop with a message of its own); in
// standard-error mode a line it returns follows the message there.
using StopNote = std::string (*)(const Text& message, StatusCode code);
void SetStopNote(StopNote note);

}  // namespace kelp
