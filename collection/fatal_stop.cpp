#include "collection/fatal_stop.h"

#include <cstdio>

#include "collection/colour_sets.h"
#include "collection/status_text.h"
#include "platform/cp437.h"
#include "platform/exit_chain.h"
#include "ui/keyboard.h"
#include "ui/screen_kit.h"
#include "ui/text_output.h"

namespace kelp {
namespace {

bool g_to_standard_error = false;
StopNote g_note = nullptr;
// The status code of the stop under way.
StatusCode g_code = kOk;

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
      return "ERROR : KELP file. " + StatusText(code);
  }
}

void StopOnStatus(StatusCode code) {
  if (code % 10000 == 0) return;
  g_code = code;
  StopWithMessage(FatalStatusMessage(code));
}

void StopWithMessage(const Text& message) {
  StopWithExitCode(message, 1);
}

void StopWithExitCode(const Text& message, int exit_code) {
  const StatusCode code = g_code;
  g_code = kOk;
  const std::string note = g_note != nullptr ? g_note(message, code) : std::string();
  if (g_to_standard_error || !HasScreenKit()) {
    std::string lines = Cp437ToPrintable(message.view()) + "\n";
    if (!note.empty()) lines += note + "\n";
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
  } else {
    AlertBeep();
    const int length = static_cast<int>(message.size());
    AwaitKeyMessage(ScreenRows() / 2, ScreenCols() / 2 - length / 2, ColourSlot(7), message);
  }
  ExitProgram(exit_code);
}

void SetFatalStopToStandardError(bool on) {
  g_to_standard_error = on;
}

void SetStopNote(StopNote note) {
  g_note = note;
}

}  // namespace kelp
