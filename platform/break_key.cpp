/*
 * Holds one exit code, first nonzero one wins, in a variable a signal handler may set and normal
 * code polls.
 */
#include "platform/break_key.h"

#include <signal.h>

#include "platform/exit_chain.h"

namespace kelp {
namespace {

volatile sig_atomic_t g_break = 0;

}  // namespace

bool NoteBreak(int exit_code) {
  if (g_break != 0) return false;
  g_break = exit_code;
  return true;
}

int NotedBreakCode() {
  return g_break;
}

void EndOnBreak() {
  if (g_break != 0) ExitProgram(g_break);
}

}  // namespace kelp
