// The take-over of run-time errors and host faults. Each case runs in a
// child process (a death test): the take-over installs process-wide signal
// handlers and every path ends the process.
#include "services/fault_takeover.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "faults.h"
#include "platform/exit_chain.h"
#include "platform/extended_error.h"
#include "platform/headless_kit.h"
#include "platform/kit_busy.h"
#include "platform/screen_kit.h"
#include "ui/error_box.h"
#include "ui/keyboard.h"
#include "ui/windows.h"

namespace kelp {
namespace {

using faults::DivideByZero;
using faults::DivideRealByZero;
using faults::Recurse;
using faults::TouchNowhere;

// The screen text the box showed when it read its key, on standard error.
KeyCode ReportBoxAndAnswer() {
  // Runs in the child process. The rows of the screen that hold the box go to standard error,
  // because that is the text a death test matches.
  for (int r = 10; r <= 18; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) row.push_back(static_cast<char>(Kit().CellAt(r, c).ch));
    std::fprintf(stderr, "%s\n", row.c_str());
  }
  return 'q';
}

// A fault inside the box itself.
KeyCode DivideInsideTheBox() {
  // The division faults before there is a key to return, so the box is still waiting for its
  // answer when the fault comes.
  return static_cast<KeyCode>(DivideByZero());
}

// Leaves a mark on standard error, so a pattern can tell whether the exit chain ran and whether it
// did so before the error line.
void SayChainRan() {
  std::fputs("chain ran\n", stderr);
}

// Kept out of line so that the fault happens in a called routine. The text comes before the
// division and shows how often the routine was entered.
[[gnu::noinline]] void DivideInARoutine() {
  std::fputs("routine runs\n", stderr);
  DivideByZero();
}

class FaultTakeoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child starts the test program anew and runs the test from its beginning,
    // so SetUp takes place in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetScreenKit(&kit_);
    InitWindows();
    InitKeyboard();
    // The box gets its key from this function instead of waiting at a keyboard.
    SetKeyReader(ReportBoxAndAnswer);
  }
  // Takes the pointer back before kit_ is destroyed with the fixture.
  void TearDown() override { SetScreenKit(nullptr); }

  // Start-up as the update program does it.
  static void StartUp() {
    // The take-over alone catches errors but has no box to show; InitErrorReport adds the handler
    // that draws it.
    InitFaultTakeover();
    InitErrorReport();
  }

  HeadlessKit kit_;
};

// "Runtime error N at SSSS:OOOO." as the only line on standard error.
std::string RunErrorLine(int number) {
  // The pattern is anchored at both ends, so rows of a box or any other output make it fail.
  return "^Runtime error " + std::to_string(number) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$";
}

TEST_F(FaultTakeoverTest, DivisionByZeroShowsTheBoxAndAnyKeyEndsWithExitCode0) {
  // Exit code 9 would mean that the program ran on after the fault. The box ends with code 0,
  // whatever the error number was.
  EXPECT_EXIT(
      {
        StartUp();
        DivideByZero();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0),
      " Unrecoverable Error .*Error Code        :  200 - \\$00C8 .*"
      "Error Description :  Division by zero .*Any Key Continues");
}

TEST_F(FaultTakeoverTest, ReportedRunErrorsReachTheBoxWithTheirAddress) {
  struct Case {
    std::uint16_t number;
    const char* caption;
    const char* code_and_text;
  };
  // The number chooses the caption as well as the text: 201, 204 and 205 are memory errors, 152 is
  // a disk error and 106 falls under the general caption. The code is shown in decimal and hex, as
  // 201 and $00C9.
  const Case cases[] = {
      {201, " Memory Error ", ":  201 - \\$00C9 .*:  Range check error "},
      {204, " Memory Error ", ":  204 - \\$00CC .*:  Invalid pointer operation "},
      {205, " Memory Error ", ":  205 - \\$00CD .*:  Floating point overflow "},
      {152, " Disk Error ", ":  152 - \\$0098 .*:  Drive not ready "},
      {106, " Unrecoverable Error ", ":  106 - \\$006A .*:  Invalid numeric format "},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          StartUp();
          RunError(c.number);
          std::_Exit(9);
        },
        ::testing::ExitedWithCode(0),
        std::string(c.caption) + ".*Error Source      :  [0-9A-F]{4}:[0-9A-F]{4} .*" +
            c.code_and_text)
        << c.number;
  }
}

TEST_F(FaultTakeoverTest, CheckedInputOutputShowsTheLastFailedCall) {
  // The recorded failure wins over the number passed to CheckIo: the box shows 3, not 2.
  EXPECT_EXIT(
      {
        StartUp();
        RecordFailedOperation(3, HostOperation::kFile);
        CheckIo(2);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0),
      " Disk Error .*Error Code        :  3 - \\$0003 .*:  Path not found ");
}

TEST_F(FaultTakeoverTest, CheckIoOfSuccessGoesOn) {
  // Here 9 is the right exit code, as CheckIo(0) must return; the anchored pattern shows that no
  // box was drawn.
  EXPECT_EXIT(
      {
        StartUp();
        CheckIo(0);
        std::fputs("went on\n", stderr);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(9), "^went on\n$");
}

TEST_F(FaultTakeoverTest, StandardPathNumbersRunTheChainAndPrintTheRuntimeErrorLine) {
  // An exit status holds only the low 8 bits, so 1008 ends with code 240 (1008 - 3 * 256), while
  // the printed line keeps the full number.
  for (std::uint16_t number : {202, 203, 208, 216, 255, 1008}) {
    EXPECT_EXIT(
        {
          InstallExitRoutine(SayChainRan);
          StartUp();
          RunError(number);
          std::_Exit(9);
        },
        ::testing::ExitedWithCode(number & 0xFF),
        "^chain ran\nRuntime error " + std::to_string(number) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$")
        << number;
  }
}

TEST_F(FaultTakeoverTest, MemoryAccessFaultTakesTheStandardPathWith216) {
  EXPECT_EXIT(
      {
        StartUp();
        TouchNowhere();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(216), RunErrorLine(216));
}

// The fault is a memory fault too, but it must be told apart from the 216 of other bad accesses.
// The handler also cannot run on the stack that has just run out.
TEST_F(FaultTakeoverTest, StackOverflowTakesTheStandardPathWith202) {
  EXPECT_EXIT(
      {
        StartUp();
        Recurse(0);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(202), RunErrorLine(202));
}

TEST_F(FaultTakeoverTest, HeapOverflowTakesTheStandardPathWith203) {
  // The handler is called directly instead of using up the memory. Code 8 means that none was
  // installed, and 9 that it returned.
  EXPECT_EXIT(
      {
        StartUp();
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::_Exit(8);
        // What operator new does when the heap refuses a request.
        handler();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(203), RunErrorLine(203));
}

TEST_F(FaultTakeoverTest, FaultInsideTheScreenKitDrawsNothing) {
  // The same division shows the box in an earlier test. While the kit is marked busy, the box must
  // not draw through it, so the error line is printed instead.
  EXPECT_EXIT(
      {
        StartUp();
        KitBusyScope busy;
        DivideByZero();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(200), RunErrorLine(200));
}

TEST_F(FaultTakeoverTest, FaultWhileTheBoxShowsTakesTheStandardPath) {
  // Error 201 opens the box, and reading its key divides by zero. The second error opens no box of
  // its own, and its number 200 is the one reported.
  EXPECT_EXIT(
      {
        StartUp();
        SetKeyReader(DivideInsideTheBox);
        RunError(201);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(200), RunErrorLine(200));
}

TEST_F(FaultTakeoverTest, FloatingPointUnitFaultTakesTheStandardPath) {
  // By default a real division by zero gives infinity without a trap, so the exception has to be
  // switched on first. The number is 200 as for whole numbers, but no box is shown.
  EXPECT_EXIT(
      {
        StartUp();
        feenableexcept(FE_DIVBYZERO);
        DivideRealByZero();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(200), RunErrorLine(200));
}

TEST_F(FaultTakeoverTest, WithoutAHandlerOrAfterRestoreEveryErrorTakesTheStandardPath) {
  EXPECT_EXIT(
      {
        InitFaultTakeover();  // no error report: no handler
        RunError(201);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(201), RunErrorLine(201));
  // After the restore a division by zero still prints the error line and ends with 200; only the
  // box is gone.
  EXPECT_EXIT(
      {
        StartUp();
        RestoreFaultVectors();
        DivideByZero();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(200), RunErrorLine(200));
  // Without a screen kit there is nothing to draw the box on, though the handler is installed.
  EXPECT_EXIT(
      {
        StartUp();
        SetScreenKit(nullptr);
        RunError(204);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(204), RunErrorLine(204));
}

TEST_F(FaultTakeoverTest, FaultInALateEndOfRunRoutineTakesTheStandardPath) {
  // Exit routines run in reverse order of installing. The fault replaces the exit code 0 by 200,
  // and the routine's text appears once, so the routine is not started again after its own fault.
  EXPECT_EXIT(
      {
        // Installed before the take-over, so it runs after RestoreFaultVectors.
        InstallExitRoutine(DivideInARoutine);
        StartUp();
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(200),
      "^routine runs\nRuntime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST_F(FaultTakeoverTest, AResumingHandlerReturnsFromRunErrorButNotFromAFault) {
  // RunError is a plain call and can return when the key asks for a retry. A fault cannot: going
  // back would run the same division again, so it ends on the standard path even though a retry is
  // allowed.
  EXPECT_EXIT(
      {
        StartUp();
        SetErrorReport("", "", true);  // retry allowed: a key other than A resumes
        SetKeyReader([]() -> KeyCode { return 'r'; });
        RunError(201);
        std::fputs("resumed\n", stderr);
        DivideByZero();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(200),
      "^resumed\nRuntime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST_F(FaultTakeoverTest, ANormalEndPassesUntouched) {
  // The chain runs once, no error line is added and the exit code stays 0.
  EXPECT_EXIT(
      {
        InstallExitRoutine(SayChainRan);
        StartUp();
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "^chain ran\n$");
}

}  // namespace
}  // namespace kelp
