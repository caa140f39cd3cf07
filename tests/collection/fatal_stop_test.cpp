/*
 * Checks how the program ends on a fatal status: the message it words, the box it shows, and the
 * exit with code 1 through the installed exit routines. EXPECT_EXIT runs its statement in a child
 * process and matches what the child writes to standard error, so results have to leave the child
 * as text. CaptureOnWait makes an idle hook note the box in g_seen while the stop waits for a key,
 * and ReportFromTheChain prints that note later with the state of the screen.
 */
#include "collection/fatal_stop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "collection/colour_sets.h"
#include "platform/exit_chain.h"
#include "ui/text_output.h"
#include "ui/ui_fixture.h"

namespace kelp::testing {
namespace {

// The columns follow 40 - length / 2 in whole numbers: the 37 characters of the message for code 5
// give 40 - 18 = 22.
struct StopCase {
  StatusCode code;
  const char* message;
  int box_col;  // left column of the key-waiting box
};

const StopCase kStopCases[] = {
    {8, "ERROR : out of memory", 30},
    {10008, "ERROR : out of memory", 30},
    {9964, "ERROR : BAD KELP file format", 26},
    {9965, "ERROR : BAD KELP file format", 26},
    {19965, "ERROR : BAD KELP file format", 26},
    {19906, "ERROR : KELP file. No files in KELP file", 20},
    {5, "ERROR : KELP file. File access denied", 22},
    {98, "ERROR : KELP file. Unknown error code 0098", 19},
};

// Only the last four digits count, so 10008 reads as 8 and 20000 as 0, whose message is empty.
TEST(FatalStatusMessageTest, CodesGiveTheirMessagesModuloTenThousand) {
  for (const StopCase& c : kStopCases) EXPECT_EQ(FatalStatusMessage(c.code), c.message) << c.code;
  EXPECT_EQ(FatalStatusMessage(0), "");
  EXPECT_EQ(FatalStatusMessage(10000), "");
  EXPECT_EQ(FatalStatusMessage(20000), "");
}

// What the child saw while the message waited for its key, and what the
// end-of-run routine found afterwards.
std::string g_seen;
std::vector<Cell> g_before;
// Lets a routine without captures reach the fixture's kit; good only while that fixture lives.
HeadlessKit* g_kit = nullptr;

// Runs in the child after the box is gone. "restored" needs every cell to equal g_before, and
// keys=0 means the stop took the one key that was pressed.
void ReportFromTheChain() {
  std::vector<Cell> after(g_before.size());
  g_kit->ReadCells(1, 1, static_cast<int>(after.size()), after.data());
  std::string report = g_seen + (after == g_before ? " restored" : " not-restored") +
                       " keys=" + std::to_string(g_kit->KeysLeft()) + "\n";
  std::fputs(report.c_str(), stderr);
}

class FatalStopTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    CopyToActiveColourSet(ColourSetId::kLightGray);
    SetFatalStopToStandardError(false);
    FillPattern();
    // Has to follow the colour set and the pattern, since "restored" is judged against this copy.
    g_before = Snapshot();
    g_kit = &kit_;
    g_seen.clear();
  }
  // Runs routines that a test left installed in the parent process, such as CountRun, before the
  // base class tears down.
  void TearDown() override {
    RunExitRoutines();
    CopyToActiveColourSet(ColourSetId::kLightGray);
    UiTest::TearDown();
  }

  // Records the box and its text on the first wait for a key, then presses one.
  void CaptureOnWait(int box_col, int length) {
    kit_.SetIdleHook([this, box_col, length] {
      // The hook can be called many times; a filled g_seen keeps it to one record and one key.
      if (!g_seen.empty()) return;
      char attr[8];
      std::snprintf(attr, sizeof attr, "%02X", Attr(13, box_col + 2));
      // Row 12, column box_col - 1 has the index 11 * 80 + box_col - 2 in the snapshot. A box in
      // column 1 has no cell to its left, so the check passes there.
      g_seen = "[" + TextAt(13, box_col + 2, length) + "] attr=" + attr +
               " corner=" + std::to_string(Ch(12, box_col)) + " before=" +
               std::to_string(box_col == 1 ||
                              Ch(12, box_col - 1) == g_before[11 * 80 + box_col - 2].ch) +
               " sounds=" + std::to_string(kit_.SoundLog().size());
      kit_.PushKey('x');
    });
    InstallExitRoutine(ReportFromTheChain);
  }
};

// The messages go into a regular expression, where the '.' of "KELP file." would otherwise match
// any character.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string(".[]()*+?^$|\\{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

int g_routine_runs = 0;
void CountRun() {
  ++g_routine_runs;
}

TEST_F(FatalStopTest, StopReturnsForZeroModuloTenThousandAndRunsNoRoutine) {
  g_routine_runs = 0;
  InstallExitRoutine(CountRun);
  StopOnStatus(0);
  StopOnStatus(10000);
  StopOnStatus(60000);
  EXPECT_EQ(g_routine_runs, 0);
  EXPECT_EQ(PendingExitRoutines(), 1);
  EXPECT_EQ(Snapshot(), g_before);
  EXPECT_TRUE(kit_.SoundLog().empty());
}

TEST_F(FatalStopTest, MessageShowsCentredInSlotSevenThenEndsWithCodeOneThroughTheChain) {
  for (const StopCase& c : kStopCases) {
    const std::string message = c.message;
    char attr[8];
    std::snprintf(attr, sizeof attr, "%02X", ColourSlot(7) | BlinkBit());
    // The box's top corner is a frame character, so the cell left of it
    // still holds the screen as it was; the two tones of the beep came first.
    const std::string expected = "^\\[" + Escaped(message) + "\\] attr=" + attr +
                                 " corner=[0-9]+ before=1 sounds=3 restored keys=0\n$";
    // Hook, routine and g_seen change in the child only, so each case starts from the parent's
    // untouched state.
    EXPECT_EXIT(
        {
          CaptureOnWait(c.box_col, static_cast<int>(message.size()));
          StopOnStatus(c.code);
        },
        ::testing::ExitedWithCode(1), expected)
        << c.code;
  }
}

TEST_F(FatalStopTest, MessageTakesSlotSevenOfTheActiveSet) {
  CopyToActiveColourSet(ColourSetId::kGreen);
  ASSERT_EQ(ColourSlot(7), 0x28);
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02X", 0x28 | BlinkBit());
  EXPECT_EXIT(
      {
        CaptureOnWait(22, 37);
        StopOnStatus(5);
      },
      ::testing::ExitedWithCode(1), std::string("attr=") + attr);
}

// The column is also held to 76 - length, but not below 1: length 74 gives 40 - 37 = 3, lowered to
// 2, while 76 gives 0, raised to 1.
TEST_F(FatalStopTest, LongMessageMovesLeftToEndByColumnSeventySix) {
  struct LongCase {
    int length;
    int box_col;
  };
  for (const LongCase c : {LongCase{70, 5}, LongCase{74, 2}, LongCase{76, 1}, LongCase{78, 1}}) {
    const std::string message(static_cast<std::size_t>(c.length), 'M');
    EXPECT_EXIT(
        {
          CaptureOnWait(c.box_col, c.length);
          StopWithMessage(message);
        },
        ::testing::ExitedWithCode(1), "^\\[" + message + "\\]")
        << c.length;
  }
}

// The key is pushed before the child starts, so keys=1 proves that nobody took it. No hook fills
// g_seen, which is why the report begins with " restored".
TEST_F(FatalStopTest, StandardErrorModeWritesOneLineAndWaitsForNoKey) {
  kit_.PushKey('x');
  EXPECT_EXIT(
      {
        InstallExitRoutine(ReportFromTheChain);
        SetFatalStopToStandardError(true);
        StopOnStatus(19906);
      },
      ::testing::ExitedWithCode(1),
      "^ERROR : KELP file\\. No files in KELP file\n restored keys=1\n$");
}

TEST(FatalStopWithoutScreenTest, MessageGoesToStandardErrorWhenNoKitIsInstalled) {
  SetScreenKit(nullptr);
  EXPECT_EXIT(StopOnStatus(9964), ::testing::ExitedWithCode(1), "^ERROR : BAD KELP file format\n$");
}

}  // namespace
}  // namespace kelp::testing
