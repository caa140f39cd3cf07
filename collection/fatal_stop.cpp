#include "collection/fatal_stop.h"

#include <cstdio>

#include "collection/colour_sets.h"
#include "collection/status_text.h"
#include "platform/cp437.h"
#include "platform/exit_chain.h"
#include "platform/screen_kit.h"
#include "ui/keyboard.h"
#include "ui/text_output.h"

namespace kelp {
namespace {

bool g_to_standard_error = false;
StopNote g_note = nullptr;

// Ends the program with exit_code after the message, told to the stop note
// with the status code behind it (0 for a message of its own).
[[noreturn]] void Stop(const Text& message, StatusCode code, int exit_code) {
  const std::string note = g_note != nullptr ? g_note(message, code) : std::string();
  if (g_to_standard_error || !HasScreenKit()) {
    // The note, when there is one, says it all: the file and the cause.
    const std::string lines = (note.empty() ? Cp437ToPrintable(message.view()) : note) + "\n";
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
  } else {
    AlertBeep();
    const int length = static_cast<int>(message.size());
    AwaitKeyMessage(ScreenRows() / 2, ScreenCols() / 2 - length / 2, ColourSlot(7), message);
  }
  ExitProgram(exit_code);
}

}  // namespace

Text FatalStatusMessage(StatusCode code) {
  switch (code % 10000) {
    case 0:
      return {};
    case kNotEnoughMemory:
      return "ERROR : out of memory";
    case kBadArchiveHeader:
    case kNotAnArchive:
      return "ERROR : BAD KELP file format";
    default:
      // The whole code is passed on, because StatusText does its own reduction.
      return "ERROR : KELP file. " + StatusText(code);
  }
}

void StopOnStatus(StatusCode code) {
  if (code % 10000 == 0) return;
  Stop(FatalStatusMessage(code), code, 1);
}

void StopWithMessage(const Text& message) {
  Stop(message, kOk, 1);
}

void StopWithExitCode(const Text& message, int exit_code) {
  Stop(message, kOk, exit_code);
}

void SetFatalStopToStandardError(bool on) {
  g_to_standard_error = on;
}

void SetStopNote(StopNote note) {
  g_note = note;
}

}  // namespace kelp
