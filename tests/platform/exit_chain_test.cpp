#include "platform/exit_chain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/break_key.h"
#include "platform/terminal_restore.h"

namespace kelp {
namespace {

// Each routine leaves its letter on standard error, so the child's output
// shows which ran and in what order.
void Mark(const char* s) {
  ssize_t written = write(2, s, std::char_traits<char>::length(s));
  (void)written;
}
void RoutineA() {
  Mark("A");
}
void RoutineB() {
  Mark("B");
}
void RoutineC() {
  Mark("C");
}

std::string g_log;
void LogA() {
  g_log += 'A';
}
void LogB() {
  g_log += 'B';
}
void LogC() {
  g_log += 'C';
}
// Grows the chain from inside a running routine; the new entry must come ahead of the older ones
// still waiting.
void LogBInstallsC() {
  g_log += 'B';
  InstallExitRoutine(LogC);
}

// Empties the chain around every in-process test.
class ExitChainTest : public ::testing::Test {
 protected:
  // The chain and g_log outlive a single test, so leftovers must run before the log is cleared, or
  // their letters would show up in the next test.
  ExitChainTest() {
    RunExitRoutines();
    g_log.clear();
  }
  ~ExitChainTest() override { RunExitRoutines(); }
};

TEST_F(ExitChainTest, RoutinesRunNewestFirstEachOnce) {
  InstallExitRoutine(LogA);
  InstallExitRoutine(LogB);
  InstallExitRoutine(LogC);
  EXPECT_EQ(PendingExitRoutines(), 3);
  RunExitRoutines();
  EXPECT_EQ(g_log, "CBA");
  EXPECT_EQ(PendingExitRoutines(), 0);
  RunExitRoutines();
  EXPECT_EQ(g_log, "CBA");
}

TEST_F(ExitChainTest, RoutineInstalledWhileTheChainRunsRunsNext) {
  InstallExitRoutine(LogA);
  InstallExitRoutine(LogBInstallsC);
  RunExitRoutines();
  EXPECT_EQ(g_log, "BCA");
}

TEST_F(ExitChainTest, NullRoutineIsNotInstalled) {
  InstallExitRoutine(nullptr);
  EXPECT_EQ(PendingExitRoutines(), 0);
}

using ExitChainDeathTest = ExitChainTest;

TEST_F(ExitChainDeathTest, ExitProgramRunsTheChainThenEndsWithTheCode) {
  EXPECT_EXIT(
      {
        InstallExitRoutine(RoutineA);
        InstallExitRoutine(RoutineB);
        ExitProgram(3);
      },
      ::testing::ExitedWithCode(3), "^BA$");
}

TEST_F(ExitChainDeathTest, ProcessExitRunsTheChainOnce) {
  EXPECT_EXIT(
      {
        InstallExitRoutine(RoutineA);
        InstallExitRoutine(RoutineB);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^BA$");
}

void ExitFromARoutine() {
  Mark("X");
  ExitProgram(1);
}

// C runs first, then X, whose nested ExitProgram(1) must carry on with A alone instead of starting
// over. The inner code 1 replaces the outer 0.
TEST_F(ExitChainDeathTest, ExitFromInsideARoutineFinishesTheRestOnce) {
  EXPECT_EXIT(
      {
        InstallExitRoutine(RoutineA);
        InstallExitRoutine(ExitFromARoutine);
        InstallExitRoutine(RoutineC);
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(1), "^CXA$");
  EXPECT_EXIT(
      {
        InstallExitRoutine(RoutineA);
        InstallExitRoutine(ExitFromARoutine);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^XA$");
}

// The break key ends the run at its next safe point through the chain; a
// second press before that ends it at once, without the chain.
TEST_F(ExitChainDeathTest, BreakKeyEndsThroughTheChainAtTheNextSafePoint) {
  EXPECT_EXIT(
      {
        InstallTerminalSignals();
        InstallExitRoutine(RoutineA);
        raise(SIGINT);
        std::fputs("still running ", stderr);
        EndOnBreak();
        std::fputs("went on", stderr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(255), "^still running A$");
  // Empty output shows both that A was skipped and that control never came back from the second
  // raise.
  EXPECT_EXIT(
      {
        InstallTerminalSignals();
        InstallExitRoutine(RoutineA);
        raise(SIGINT);
        raise(SIGINT);
        std::fputs("went on", stderr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(255), "^$");
}

// SIGTERM and SIGHUP end the run as the break key does, each with the exit
// code of its signal (128 + its number); a second one before the safe point
// ends it at once, with the same code.
TEST_F(ExitChainDeathTest, TerminationSignalsEndThroughTheChainAtTheNextSafePoint) {
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EXIT(
        {
          InstallTerminalSignals();
          InstallExitRoutine(RoutineA);
          raise(c.signal);
          std::fputs("still running ", stderr);
          EndOnBreak();
          std::fputs("went on", stderr);
          std::exit(3);
        },
        ::testing::ExitedWithCode(c.code), "^still running A$");
    EXPECT_EXIT(
        {
          InstallTerminalSignals();
          InstallExitRoutine(RoutineA);
          raise(c.signal);
          raise(c.signal);
          std::fputs("went on", stderr);
          std::exit(3);
        },
        ::testing::ExitedWithCode(c.code), "^$");
  }
}

}  // namespace
}  // namespace kelp
