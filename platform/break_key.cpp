#include "platform/break_key.h"

#include <signal.h>

#include "platform/exit_chain.h"

namespace kelp {
namespace {

volatile sig_atomic_t g_break = 0;

}  // namespace

bool NoteBreak() {
  if (g_break != 0) return false;
  g_break = 1;
  return true;
}

bool BreakNoted() {
  return g_break != 0;
}

void EndOnBreak() {
  if (g_break != 0) ExitProgram(kBreakExitCode);
}

}  // namespace kelp
