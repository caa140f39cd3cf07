#include "platform/exit_chain.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kelp {
namespace {

// The newest routine is at the back.
std::vector<ExitRoutine>& Chain() {
  static std::vector<ExitRoutine> chain;
  return chain;
}

bool g_hooked = false;     // RunFromProcessExit is registered with atexit
bool g_in_atexit = false;  // the chain runs from the process's own exit

void RunFromProcessExit() {
  g_in_atexit = true;
  RunExitRoutines();
  g_in_atexit = false;
}

}  // namespace

void InstallExitRoutine(ExitRoutine r) {
  if (r == nullptr) return;
  Chain().push_back(r);
  if (!g_hooked) {
    g_hooked = std::atexit(RunFromProcessExit) == 0;
  }
}

void RunExitRoutines() {
  // Each routine leaves the chain before it runs, so a nested run (a routine
  // that ends the program itself) never runs it a second time.
  auto& chain = Chain();
  while (!chain.empty()) {
    ExitRoutine r = chain.back();
    chain.pop_back();
    r();
  }
}

void ExitProgram(int code) {
  RunExitRoutines();
  if (g_in_atexit) {
    // exit() may not be called again from inside the process's exit: the
    // remaining exit work is the flushing of the standard streams.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  std::exit(code);
}

int PendingExitRoutines() {
  return static_cast<int>(Chain().size());
}

}  // namespace kelp
