/*
 * Runs the reader's environment from start to end: InitCollectionEnvironment sets up colours,
 * settings, the payload list and the text block, and RunExitRoutines takes them down again. The
 * program path passed in decides whether READER.INI is used: the READER.EXE runs read it and write
 * it back, the KELP9708 runs leave it alone. Tests put a settings file in place first, start the
 * environment, disturb some state such as windows or the current directory, then run the exit
 * chain and look at what remains. Settings, colours and the chain are global, so the base fixture
 * resets them around each test.
 */
#include "collection/collection_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collection/collection_discovery.h"
#include "collection/collection_fixture.h"
#include "collection/fatal_stop.h"
#include "platform/dos_files.h"
#include "services/memory.h"
#include "ui/cursor.h"
#include "ui/windows.h"

namespace kelp::testing {
namespace {

class CollectionEnvTest : public CollectionTest {
 protected:
  // The base set-up has to come first. WORK then becomes the current directory, where the tests
  // place READER.INI and to which the end of the environment must return.
  void SetUp() override {
    CollectionTest::SetUp();
    std::filesystem::create_directories(drive_.Host("WORK"));
    ASSERT_EQ(dos::ChangeDirectory("C:\\WORK"), kOk);
  }
  void OpenAWindow() { OpenWindow(5, 5, 6, 30, 0x1F, 0x1E, 1, 0, 21); }
};

TEST_F(CollectionEnvTest, AProgramWithoutReadNeverTouchesTheSettingsFile) {
  drive_.WriteFile("WORK/READER.INI", "COLOR=BLUE\r\nSORT=DATE\r\n");
  // The time stamp shows up a rewrite even if it put back the same bytes.
  const auto stamp = std::filesystem::last_write_time(drive_.Host("WORK/READER.INI"));
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kLightGray));
  EXPECT_EQ(Settings().sort, SortMode::kNumber);
  EXPECT_EQ(Settings().kelp_dir, "");
  RunExitRoutines();
  EXPECT_EQ(drive_.ReadFile("WORK/READER.INI"), "COLOR=BLUE\r\nSORT=DATE\r\n");
  EXPECT_EQ(std::filesystem::last_write_time(drive_.Host("WORK/READER.INI")), stamp);
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("BIN/READER.INI")));
}

TEST_F(CollectionEnvTest, StartUpMakesTheListAndTheBlockAndTheEndFreesThem) {
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  ASSERT_TRUE(CollectionEnvironmentActive());
  ASSERT_NE(PayloadListIfMade(), nullptr);
  EXPECT_EQ(PayloadList().sort_mode, SortMode::kNumber);
  EXPECT_EQ(PayloadList().count, 0);
  ASSERT_NE(TextBlock(), nullptr);
  EXPECT_EQ(TextBlockSize(), 64000);
  EXPECT_EQ(Settings().printer, "LPT1");
  std::uint8_t* const block = TextBlock();
  // A second start while the environment is active changes nothing: the block stays at its address
  // and no second exit routine is added.
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  EXPECT_EQ(TextBlock(), block);
  EXPECT_EQ(PendingExitRoutines(), 1);
  RunExitRoutines();
  EXPECT_FALSE(CollectionEnvironmentActive());
  EXPECT_EQ(PayloadListIfMade(), nullptr);
  EXPECT_EQ(TextBlock(), nullptr);
  EXPECT_EQ(TextBlockSize(), 0);
  EXPECT_EQ(HeapInUse(), 0u);
}

// The block gets what the limit leaves above 64000 bytes, up to 64000. A limit of 100000 gives
// 36000 and 64001 gives a single byte; at 64000 or below there is no block, and TextBlock is null.
TEST_F(CollectionEnvTest, TextBlockShrinksWhenMemoryIsShort) {
  struct Case {
    std::size_t limit;
    std::uint16_t size;
  };
  for (const Case c :
       {Case{128000, 64000}, Case{100000, 36000}, Case{64001, 1}, Case{64000, 0}, Case{1000, 0}}) {
    SetHeapLimit(c.limit);
    InitCollectionEnvironment("C:\\BIN\\KELP9708");
    EXPECT_EQ(TextBlockSize(), c.size) << c.limit;
    EXPECT_EQ(TextBlock() != nullptr, c.size > 0) << c.limit;
    RunExitRoutines();
    EXPECT_EQ(HeapInUse(), 0u);
  }
  // Zero lifts the limit, which would otherwise carry over into later tests.
  SetHeapLimit(0);
}

TEST_F(CollectionEnvTest, TheEndRestoresWindowsModeCursorAndDirectory) {
  drive_.WriteFile("WORK/READER.INI", "43/50=YES\r\n");
  drive_.WriteFile("BIN/READER.EXE", "MZ");
  InitCollectionEnvironment("C:\\BIN\\READER.EXE");
  EXPECT_EQ(kit_.Rows(), 50);
  // From here on the test disturbs what the end has to restore: an open window, a hidden cursor
  // and another current directory, on top of the 50 rows set by the file.
  OpenAWindow();
  CursorOff();
  std::filesystem::create_directories(drive_.Host("ELSEWHERE"));
  ASSERT_EQ(dos::ChangeDirectory("C:\\ELSEWHERE"), kOk);
  RunExitRoutines();
  EXPECT_EQ(Windows().count, 0);
  EXPECT_EQ(Snapshot().size(), 25u * 80u);
  EXPECT_EQ(kit_.TextMode(), kModeColour);
  EXPECT_EQ(kit_.CursorShape(), kCursorUnderline);
  EXPECT_EQ(CurrentDirectory(), "C:\\WORK");
  // Written back while the screen still had 50 rows.
  EXPECT_NE(drive_.ReadFile("WORK/READER.INI").find("43/50=YES\r\n"), std::string::npos);
}

// The file names three keys and the end writes nine, filling in the current values for the others.
// Subject is accepted in mixed case and goes back as SUBJECT, and LPT3 is replaced by the port
// really selected.
TEST_F(CollectionEnvTest, AReaderProgramReadsAndWritesItsSettings) {
  drive_.WriteFile("WORK/READER.INI", "COLOR=RED\r\nSORT=Subject\r\nPRINTER=LPT3\r\n");
  InitCollectionEnvironment("C:\\KELP\\READER.EXE");
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kRed));
  EXPECT_EQ(Settings().sort, SortMode::kSubject);
  // No printer ports on this host: port 1 stays selected.
  EXPECT_EQ(Settings().printer, "LPT1");
  // Held without a backslash here, though the file written at the end has one after it.
  EXPECT_EQ(Settings().kelp_dir, "C:\\WORK");
  RunExitRoutines();
  EXPECT_EQ(drive_.ReadFile("WORK/READER.INI"),
            "COLOR=RED\r\n43/50=NO\r\nSORT=SUBJECT\r\nTEXTEXT=PAS\r\nEXTRACTDIR=C:\\WORK\\\r\n"
            "PRINTER=LPT1\r\nKELPDIR=C:\\WORK\\\r\nKELPADDS=YES\r\nSHOWSTATS=NO\r\n");
}

TEST_F(CollectionEnvTest, SortReadBeforeAColourLineReachesThePayloadList) {
  drive_.WriteFile("WORK/READER.INI", "SORT=DATE\r\nCOLOR=GREEN\r\n");
  InitCollectionEnvironment("C:\\READER.EXE");
  EXPECT_EQ(PayloadList().sort_mode, SortMode::kDate);
  RunExitRoutines();
  // Without this, the date order left by the first half would satisfy the check on Settings().sort
  // below whether or not the second file was read.
  Reset();
  // The list takes the order only when a colour line comes after it.
  drive_.WriteFile("WORK/READER.INI", "COLOR=GREEN\r\nSORT=DATE\r\n");
  InitCollectionEnvironment("C:\\READER.EXE");
  EXPECT_EQ(Settings().sort, SortMode::kDate);
  EXPECT_EQ(PayloadList().sort_mode, SortMode::kNumber);
}

// The variable takes effect even for a program that does not read the settings file.
TEST_F(CollectionEnvTest, KelpVariableReplacesKelpDirAndIsProposed) {
  std::filesystem::create_directories(drive_.Host("KELP/FILES"));
  ScopedEnv kelp("KELP", "C:\\KELP\\FILES");
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  EXPECT_EQ(Settings().kelp_dir, "C:\\KELP\\FILES\\");
  PathText dir;
  FindCollectionDir(dir);
  EXPECT_EQ(dir, "C:\\KELP\\FILES\\");
}

TEST_F(CollectionEnvTest, AnUnwritableSettingsFileLosesNothingElseAtTheEnd) {
  drive_.WriteFile("WORK/READER.INI", "COLOR=BLUE\r\n");
  InitCollectionEnvironment("C:\\READER.EXE");
  // The path is changed after the start, so reading has succeeded and only the writing at the end
  // fails: GONE is a file, and nothing can be created below it.
  SettingsPath() = "C:\\GONE\\READER.INI";
  drive_.WriteFile("GONE", "a file where a directory should be");
  OpenAWindow();
  // Moves away from WORK so that the return to it at the end can be seen.
  ASSERT_EQ(dos::ChangeDirectory("C:\\"), kOk);
  RunExitRoutines();
  EXPECT_EQ(Windows().count, 0);
  EXPECT_EQ(PayloadListIfMade(), nullptr);
  EXPECT_EQ(HeapInUse(), 0u);
  EXPECT_EQ(CurrentDirectory(), "C:\\WORK");
}

class MonochromeEnvTest : public CollectionTest {
 protected:
  // The display class has to reach the base constructor, because the screen exists before a test
  // body runs.
  MonochromeEnvTest() : CollectionTest(25, kDisplayVgaMono) {}
};

TEST_F(MonochromeEnvTest, AMonochromeScreenGetsTheMonochromeSet) {
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kMonochrome));
}

// The block runs in a child process, so its changes to memory are lost here. What can be checked
// is the exit code and the file it leaves on the shared disk.
TEST_F(CollectionEnvTest, AFatalStopEndsWithCodeOneThroughTheEnvironmentsEnd) {
  drive_.WriteFile("WORK/READER.INI", "COLOR=GREEN\r\n");
  // Pushed before the child starts, so the child has a key waiting.
  kit_.PushKey(' ');
  EXPECT_EXIT(
      {
        InitCollectionEnvironment("C:\\READER.EXE");
        std::filesystem::create_directories(drive_.Host("DEEPER"));
        dos::ChangeDirectory("C:\\DEEPER");
        OpenAWindow();
        StopOnStatus(19906);
      },
      ::testing::ExitedWithCode(1), "");
  // The child wrote the settings back on its way out.
  EXPECT_EQ(drive_.ReadFile("WORK/READER.INI").substr(0, 13), "COLOR=GREEN\r\n");
  // The directory noted at the start is written, not DEEPER, which was current when the program
  // stopped.
  EXPECT_NE(drive_.ReadFile("WORK/READER.INI").find("KELPDIR=C:\\WORK\\"), std::string::npos);
}

// A routine installed before the environment (as the fault take-over's is)
// finds the environment already ended: the chain runs newest first.
bool g_env_active_in_earlier_routine = true;
// Records what an older routine sees. The flag starts as true, so false proves both that this ran
// and that the environment had already ended.
void EarlierRoutine() {
  g_env_active_in_earlier_routine = CollectionEnvironmentActive();
}

TEST_F(CollectionEnvTest, TheEnvironmentsEndRunsBeforeEarlierRoutines) {
  g_env_active_in_earlier_routine = true;
  // Must come before the start of the environment, since the order of installation is what is
  // under test.
  InstallExitRoutine(EarlierRoutine);
  InitCollectionEnvironment("C:\\BIN\\KELP9708");
  RunExitRoutines();
  EXPECT_FALSE(g_env_active_in_earlier_routine);
}

}  // namespace
}  // namespace kelp::testing
