/*
 * Checks the error box by looking at the screen at the moment the box waits for a key, because it
 * removes itself before it returns. A substitute key reader copies the characters, attributes,
 * blink mode and cursor into globals and then supplies the answer, and the tests compare those
 * copies afterwards. Most cases fill the global report, set its code and call ShowErrorBox. Cases
 * that end the program run in a child process and are judged by exit code and error output. The
 * log cases fix the clock and compare LAST.ERR byte for byte.
 */
#include "ui/error_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/extended_error.h"
#include "services/date_time.h"
#include "services/fault_takeover.h"
#include "support/temp_drive.h"
#include "ui/ui_fixture.h"

namespace kelp {
namespace {

// What the screen held when the box read its key, and the key it is given.
std::vector<std::string> g_rows;
// Indexed directly by 1-based row and column, with index 0 unused. The strings in g_rows are
// different: their rows are 1-based, but column 1 is character 0.
std::vector<std::vector<std::uint8_t>> g_attrs;
bool g_blink_while_shown = true;
std::uint16_t g_cursor_while_shown = 0;
KeyCode g_answer = 'r';
int g_reads = 0;

// Installed as the key reader, so it runs while the box is still up. Each call overwrites the
// previous copy, so after several boxes only the last one can be examined.
KeyCode SnapshotAndAnswer() {
  ++g_reads;
  // 26 entries cover rows 1 to 25 with index 0 left empty, so ScreenRows() must not exceed 25.
  g_rows.assign(26, std::string());
  g_attrs.assign(26, std::vector<std::uint8_t>(81, 0));
  for (int r = 1; r <= ScreenRows(); ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell cell = Kit().CellAt(r, c);
      g_rows[r].push_back(static_cast<char>(cell.ch));
      g_attrs[r][c] = cell.attr;
    }
  }
  // Both must be read here, since the box puts blink mode back on before it returns.
  g_blink_while_shown = Kit().BlinkMode();
  g_cursor_while_shown = Kit().CursorShape();
  return g_answer;
}

class ErrorBoxTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetRunErrorState();
    ClearExtendedError();
    SetErrorReport("", "", false);
    // A pending code left by an earlier test would be shown by any report that has no code of its
    // own.
    PendingErrorCode() = 0;
    SetLogErrors(false);
    SetKeyReader(SnapshotAndAnswer);
    g_answer = 'r';
    g_reads = 0;
    // With the rows emptied, Shown() throws from at() if the box never read a key, instead of
    // passing on the previous test's screen.
    g_rows.clear();
  }
  void TearDown() override {
    SetLogErrors(false);
    ResetRunErrorState();
    ClearExtendedError();
    UiTest::TearDown();
  }

  // Takes a 1-based screen column. substr stops at column 80, so a length that runs past the edge
  // yields a shorter string.
  std::string Shown(int row, int col, int length) const {
    return g_rows.at(row).substr(col - 1, length);
  }
  std::uint8_t ShownAttr(int row, int col) const { return g_attrs.at(row).at(col); }

  // Checks the frame of a box from (top, left) to (bottom, right) as shown.
  void ExpectFrame(int top, int left, int bottom, int right) {
    EXPECT_EQ(Shown(top, left, 1), "\xDA");
    EXPECT_EQ(Shown(top, right, 1), "\xBF");
    EXPECT_EQ(Shown(bottom, left, 1), "\xC0");
    EXPECT_EQ(Shown(bottom, right, 1), "\xD9");
    for (int r = top + 1; r < bottom; ++r) {
      EXPECT_EQ(Shown(r, left, 1), "\xB3") << r;
      EXPECT_EQ(Shown(r, right, 1), "\xB3") << r;
      EXPECT_EQ(ShownAttr(r, left), 0xB8) << r;
    }
  }
};

// The box is as wide as its longest text plus 25: 23 columns from the left border to the value,
// then a blank and the right border. Here 15 + 25 = 40, so values start at column 20 + 23 = 43 and
// the longest ends at 57.
TEST_F(ErrorBoxTest, NineRowBoxWithRetryAndAbortOnTheBottomBorder) {
  const std::vector<Cell> before = Snapshot();
  ErrorReport report;
  report.source = "0A1F:0032";
  report.retry_allowed = true;
  report.code = 152;  // "Drive not ready", 15 characters
  EXPECT_TRUE(ShowErrorBox(report));
  ASSERT_EQ(g_reads, 1);

  // Longest text 15: width 40, left column (80 - 40) / 2 = 20, rows 10 to 18.
  ExpectFrame(10, 20, 18, 59);
  // The caption centred on the top border.
  EXPECT_EQ(Shown(10, 21, 13), std::string(13, '\xC4'));
  // The caption takes 12 of the 40 columns, leaving 14 on each side, so it starts at 20 + 14 = 34.
  // The thirteenth character read is the border resuming at column 46.
  EXPECT_EQ(Shown(10, 34, 13), " Disk Error \xC4");
  EXPECT_EQ(ShownAttr(10, 33), 0xB8);
  EXPECT_EQ(ShownAttr(10, 34), 0x7E);
  EXPECT_EQ(ShownAttr(10, 45), 0x7E);
  EXPECT_EQ(ShownAttr(10, 46), 0xB8);
  EXPECT_EQ(Shown(12, 22, 30), "Error Source      :  0A1F:0032");
  EXPECT_EQ(Shown(13, 22, 32), "Error Code        :  152 - $0098");
  EXPECT_EQ(Shown(14, 22, 36), "Error Description :  Drive not ready");
  // Row 16 stays blank because this report has no action text. With one, the box grows by two rows
  // and the action goes here.
  EXPECT_EQ(Shown(16, 22, 20), std::string(20, ' '));
  for (int row : {12, 13, 14}) {
    EXPECT_EQ(ShownAttr(row, 22), 0xB6) << row;
    EXPECT_EQ(ShownAttr(row, 41), 0xB6) << row;
    EXPECT_EQ(ShownAttr(row, 43), 0xB8) << row;
  }
  // The buttons on the bottom border, their marked letters in 7F.
  EXPECT_EQ(Shown(18, 30, 5), "Retry");
  EXPECT_EQ(Shown(18, 40, 5), "Abort");
  EXPECT_EQ(ShownAttr(18, 30), 0x7F);
  EXPECT_EQ(ShownAttr(18, 31), 0x7E);
  EXPECT_EQ(ShownAttr(18, 34), 0x7E);
  EXPECT_EQ(ShownAttr(18, 40), 0x7F);
  EXPECT_EQ(ShownAttr(18, 41), 0x7E);
  EXPECT_EQ(Shown(18, 35, 1), "\xDF");  // the button's half-block shadow
  EXPECT_EQ(Shown(19, 31, 5), "\xDC\xDC\xDC\xDC\xDC");
  // Attributes such as B8 have the top bit set. With blink mode on, that bit would make the text
  // flash instead of giving a bright background.
  EXPECT_FALSE(g_blink_while_shown);
  // Bit 2000h of the cursor shape hides the cursor in text mode.
  EXPECT_EQ(g_cursor_while_shown & 0x2000, 0x2000);

  // Returned: the box is gone, blink mode is back on, the pending code cleared.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(kit_.BlinkMode());
  EXPECT_EQ(PendingErrorCode(), 0);
  EXPECT_EQ(Windows().count, 0);
}

// The buttons keep row 18 in both box heights. The nine-row box has its bottom border there, while
// this one ends at row 20 and so has them inside.
TEST_F(ErrorBoxTest, ElevenRowBoxWithTheActionLineAndTheButtonsInside) {
  SetErrorReport("C:\\KELP\\CRC.KLP", "Insert the disk and press R", true);
  GlobalErrorReport().code = 10009;  // 45 characters of description
  EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
  // Longest 45: width 70, left 5, rows 10 to 20.
  ExpectFrame(10, 5, 20, 74);
  // Fifteen characters cannot be centred evenly in 70 columns. Starting at 33 leaves 28 columns on
  // the left and 27 on the right.
  EXPECT_EQ(Shown(10, 33, 15), " Filer Problem ");
  EXPECT_EQ(Shown(12, 7, 36), "Error Source      :  C:\\KELP\\CRC.KLP");
  EXPECT_EQ(Shown(13, 7, 34), "Error Code        :  10009 - $2719");
  EXPECT_EQ(Shown(14, 28, 45), "Serious I/O error occurred while in save mode");
  EXPECT_EQ(Shown(16, 7, 48), "Action To Take    :  Insert the disk and press R");
  EXPECT_EQ(ShownAttr(16, 7), 0xB6);
  EXPECT_EQ(ShownAttr(16, 28), 0xB8);
  EXPECT_EQ(Shown(18, 30, 5), "Retry");
  EXPECT_EQ(Shown(18, 40, 5), "Abort");
  EXPECT_EQ(Shown(18, 5, 1), "\xB3");  // row 18 is inside the frame
}

TEST_F(ErrorBoxTest, LongTextsKeepTheBoxOnTheScreenAndAreCut) {
  const std::string source(79, 'S');
  const std::string action(79, 'a');
  SetErrorReport(source, action, true);
  GlobalErrorReport().code = 200;
  EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
  ExpectFrame(10, 1, 20, 80);
  EXPECT_EQ(Shown(12, 3, 20), "Error Source      : ");
  // Values from column 24 (a blank after the label) up to column 79.
  EXPECT_EQ(Shown(12, 24, 57), std::string(56, 'S') + "\xB3");
  EXPECT_EQ(Shown(16, 24, 57), std::string(56, 'a') + "\xB3");
  EXPECT_EQ(Shown(14, 24, 18), "Division by zero  ");

  // 54 and 55 characters still fit when the left column is held at 1.
  for (std::size_t n : {54u, 55u}) {
    SetErrorReport(std::string(n, 'x'), "", true);
    GlobalErrorReport().code = 200;
    EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
    // The widths are 79 and 80, and (80 - 79) / 2 and (80 - 80) / 2 both give 0, so the left
    // column has to be raised to 1. The right border then falls on column 79 or 80.
    ExpectFrame(10, 1, 18, static_cast<int>(n) + 25);
    EXPECT_EQ(Shown(12, 24, static_cast<int>(n)), std::string(n, 'x'));
  }
}

// Retry is not tied to the letter R: Enter, Escape, a function key and a blank return true as
// well. The window count is checked after each key so that no box stays on the stack for the next.
TEST_F(ErrorBoxTest, WithRetryEveryKeyButAReturns) {
  const KeyCode returning[] = {'r', 'R', 'x', kKeyEnter, kKeyEscape, kKeyF1, ' '};
  for (KeyCode key : returning) {
    g_answer = key;
    SetErrorReport("here", "", true);
    GlobalErrorReport().code = 201;
    EXPECT_TRUE(ShowErrorBox(GlobalErrorReport())) << int(key);
    EXPECT_EQ(Windows().count, 0);
  }
}

using ErrorBoxDeathTest = ErrorBoxTest;

// The statement runs in a child process, so ending the program does not end the test run. Should
// the box return, _Exit(9) gives a code that cannot be mistaken for the expected 0.
TEST_F(ErrorBoxDeathTest, WithRetryTheKeyAEndsTheProgramWithExitCode0) {
  for (KeyCode key : {KeyCode('a'), KeyCode('A')}) {
    g_answer = key;
    SetErrorReport("here", "", true);
    GlobalErrorReport().code = 201;
    EXPECT_EXIT(
        {
          ShowErrorBox(GlobalErrorReport());
          std::fputs("returned", stderr);
          std::_Exit(9);
        },
        ::testing::ExitedWithCode(0), "")
        << int(key);
  }
}

// The box of a run-time error 2 for a missing file, checked when it reads its key.
KeyCode CheckDiskErrorBoxAndAnswer() {
  // Runs in the child process, where a failed EXPECT would not reach the parent. The verdict is
  // therefore written to stderr, which the parent matches.
  SnapshotAndAnswer();
  auto shown = [](int row, int col, int length) { return g_rows.at(row).substr(col - 1, length); };
  // Longest text "File not found " (15): width 40 from column 20.
  const bool ok = shown(10, 34, 12) == " Disk Error " &&
                  shown(12, 22, 30) == "Error Source      :  0A1F:0032" &&
                  shown(13, 22, 30) == "Error Code        :  2 - $0002" &&
                  shown(14, 22, 36) == "Error Description :  File not found " &&
                  shown(18, 30, 17) == "Any Key Continues" && shown(18, 47, 1) == "\xDF" &&
                  g_attrs[18][38] == 0x7F && g_attrs[18][37] == 0x7E && g_attrs[18][39] == 0x7E &&
                  g_attrs[18][30] == 0x7E;
  std::fputs(ok ? "box as expected\n" : "box differs\n", stderr);
  return 'q';
}

// Without retry there is a single button and any key ends the program, with exit code 0 although
// the exit code was set to 2. The pattern is anchored at both ends, so a stray "returned" fails
// the test too.
TEST_F(ErrorBoxDeathTest, RunErrorTwoShowsTheDiskErrorAndAnyKeyEndsWithExitCode0) {
  // The system's last failed call was a missing file on a disk.
  RecordFailedOperation(2, HostOperation::kFile);
  SetKeyReader(CheckDiskErrorBoxAndAnswer);
  EXPECT_EXIT(
      {
        SetIoResult(2);
        SetExitCode(2);
        SetErrorAddr({0x0A1F, 0x0032});
        ReportRunError();
        std::fputs("returned\n", stderr);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "^box as expected\n$");
}

TEST_F(ErrorBoxTest, AnUnclassifiedNumberShowsAndLogsNothing) {
  testing::TempDrive drive;
  // Logging is on so that the missing LAST.ERR shows the report was dropped before the log step,
  // not merely that logging was off.
  SetLogErrors(true);
  const std::vector<Cell> before = Snapshot();
  SetExitCode(2);  // below 98 and no failed call recorded: number 0
  EXPECT_FALSE(ShowErrorBox(GlobalErrorReport()));
  EXPECT_FALSE(ReportRunError());
  EXPECT_EQ(g_reads, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(std::filesystem::exists(drive.Host("LAST.ERR")));
}

// The caption follows from the range of the number, even when no description exists for it. The
// box width changes with the text, so the rows are searched rather than read at fixed columns. The
// blank after each number rules out extra digits.
TEST_F(ErrorBoxTest, NumbersWithoutARowShowTheUnknownTextAndTheirCaption) {
  struct Case {
    ErrorNumber code;
    const char* caption;
    const char* code_line;
    const char* description;
  };
  const Case cases[] = {
      {2000, " Program Problem ", ":  2000 - $07D0 ", ":  Unknown error #2000  "},
      {10999, " Filer Problem ", ":  10999 - $2AF7 ", ":  Unknown error #10999  "},
      {216, " Unrecoverable Error ", ":  216 - $00D8 ", ":  Unknown error #216  "},
  };
  for (const Case& c : cases) {
    SetErrorReport("here", "", true);
    GlobalErrorReport().code = c.code;
    // ASSERT stops the test here, since after a failure the rows could still be those of the
    // previous case.
    ASSERT_TRUE(ShowErrorBox(GlobalErrorReport()));
    EXPECT_NE(g_rows[10].find(c.caption), std::string::npos) << g_rows[10];
    EXPECT_NE(g_rows[13].find(c.code_line), std::string::npos) << g_rows[13];
    EXPECT_NE(g_rows[14].find(c.description), std::string::npos) << g_rows[14];
  }
}

TEST_F(ErrorBoxTest, BeepsThreeTimesBeforeTheKey) {
  SetErrorReport("here", "", true);
  GlobalErrorReport().code = 200;
  // Drops anything logged before this point, so the counts below belong to this box alone.
  kit_.ClearLogs();
  ShowErrorBox(GlobalErrorReport());
  EXPECT_EQ(kit_.Bells(), 3);
  const std::vector<int> tones = {150, 400, 0, 150, 400, 0, 150, 400, 0};
  EXPECT_EQ(kit_.SoundLog(), tones);
  int pauses = 0;
  for (int d : kit_.Delays()) pauses += d == 100;
  EXPECT_EQ(pauses, 9);  // two in each beep and one after it
}

// The number is taken from the report first, then the pending code, then the exit code. Showing
// the box clears the pending code, so the second call with the same report falls through to 201.
// That works only while the box leaves the report's own code at zero.
TEST_F(ErrorBoxTest, PendingCodeIsShownWhenTheReportHasNone) {
  PendingErrorCode() = 163;
  SetExitCode(201);
  SetErrorReport("x", "", true);
  EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
  EXPECT_NE(g_rows[13].find(":  163 - $00A3 "), std::string::npos) << g_rows[13];
  EXPECT_NE(g_rows[14].find(":  Sharing Confilct "), std::string::npos) << g_rows[14];
  EXPECT_EQ(PendingErrorCode(), 0);
  // With no pending code the exit code is taken.
  EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
  EXPECT_NE(g_rows[13].find(":  201 - $00C9 "), std::string::npos) << g_rows[13];
}

// Fixes the clock so that whole log records can be compared as text.
class ErrorLogTest : public ErrorBoxTest {
 protected:
  void SetUp() override {
    ErrorBoxTest::SetUp();
    SetClockSource([] {
      ClockTime t;
      t.year = 1997;
      t.month = 8;
      t.day = 3;
      t.weekday = 0;
      t.hour = 15;
      t.minute = 7;
      return t;
    });
    // Has to follow the base SetUp, which switches logging off.
    SetLogErrors(true);
  }
  void TearDown() override {
    SetClockSource(nullptr);
    ErrorBoxTest::TearDown();
  }
  // Builds one expected record: six lines ending in CR LF, then an empty line. The fixed time
  // 15:07 appears as "3:07 pm", and the day has no leading zero.
  static std::string Record(const std::string& source, const std::string& error,
                            const std::string& address) {
    return "Date   : Sunday  August 3, 1997 3:07 pm\r\n"
           "Prog   : " +
           std::string(dos::ProgramPath().view()) + "\r\n" + "Source : " + source + "\r\n" +
           "Error  : " + error + "\r\n" + "Addr   : " + address + "\r\n\r\n";
  }
};

TEST_F(ErrorLogTest, FirstReportCreatesSixLinesAndTheSecondAppendsSix) {
  testing::TempDrive drive;
  SetErrorAddr({0x0A1F, 0x0032});
  SetErrorReport("C:\\KELP\\CRC.KLP", "", true);
  GlobalErrorReport().code = 98;
  ASSERT_TRUE(ShowErrorBox(GlobalErrorReport()));
  const std::string first = Record("C:\\KELP\\CRC.KLP", "98 ,$0062", "0A1F:0032");
  EXPECT_EQ(drive.ReadFile("LAST.ERR"), first);

  // A number below 98 is logged as the number shown.
  RecordFailedOperation(5, HostOperation::kFile);
  SetErrorReport("second", "", true);
  // Because 2 is below 98, the number of the recorded failed call, 5, replaces it on the screen
  // and in the log. The address was set once and is repeated in the second record.
  GlobalErrorReport().code = 2;
  ASSERT_TRUE(ShowErrorBox(GlobalErrorReport()));
  EXPECT_EQ(drive.ReadFile("LAST.ERR"), first + Record("second", "5 ,$0005", "0A1F:0032"));
}

TEST_F(ErrorLogTest, AnUnwritableLogIsSkippedSilently) {
  testing::TempDrive drive;
  // A directory with the log's name makes opening it as a file fail. The box must still be shown,
  // return true and restore the screen state.
  std::filesystem::create_directory(drive.Host("LAST.ERR"));
  SetErrorReport("x", "", true);
  GlobalErrorReport().code = 200;
  EXPECT_TRUE(ShowErrorBox(GlobalErrorReport()));
  EXPECT_TRUE(std::filesystem::is_directory(drive.Host("LAST.ERR")));
  EXPECT_EQ(Windows().count, 0);
  EXPECT_TRUE(kit_.BlinkMode());
}

}  // namespace
}  // namespace kelp
