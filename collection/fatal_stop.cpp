#include "collection/fatal_stop.h"

#include <cstdio>

#include "collection/colour_sets.h"
#include "collection/status_text.h"
#include "platform/exit_chain.h"
#include "ui/keyboard.h"
#include "ui/screen_kit.h"
#include "ui/text_output.h"

namespace kelp {
namespace {

bool g_to_standard_error = false;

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
  StopWithMessage(FatalStatusMessage(code));
}

void StopWithMessage(const Text& message) {
  if (g_to_standard_error || !HasScreenKit()) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  } else {
    AlertBeep();
    const int length = static_cast<int>(message.size());
    AwaitKeyMessage(ScreenRows() / 2, ScreenCols() / 2 - length / 2, ColourSlot(7), message);
  }
  ExitProgram(1);
}

void SetFatalStopToStandardError(bool on) {
  g_to_standard_error = on;
}

}  // namespace kelp
