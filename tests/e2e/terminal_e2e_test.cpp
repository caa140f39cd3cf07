// The terminal kit in a real terminal: kelp_screen_check runs inside tmux,
// and the captured pane shows its glyphs, colours and the key codes it read.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <regex>
#include <string>

#include "tmux_session.h"

namespace kelp::testing {
namespace {

const std::string kProgram =
    std::string(KELP_BINARY_DIR) + "/tools/kelp_screen_check/kelp_screen_check";

struct TermCase {
  const char* term;
  bool many_colours;  // 256 colours: bright colours as colours 8-15; else bold
};

void PrintTo(const TermCase& c, std::ostream* os) {
  *os << c.term;
}

const std::string kShade = "\u2592";

// True once the pane holds the whole test screen. ncurses draws from the top
// row down, so a 25th row shaded to its end means every row above it is
// there too, READY and the PID line with them.
bool WholeTestScreen(const std::string& pane) {
  std::string bottom;
  for (int i = 0; i < 80; ++i) bottom += kShade;
  std::size_t row_start = 0;
  for (int row = 1; row < 25 && row_start != std::string::npos; ++row) {
    row_start = pane.find('\n', row_start);
    if (row_start != std::string::npos) ++row_start;
  }
  static const std::regex kPidLine("PID [0-9]+ " + kShade);
  return row_start != std::string::npos &&
         pane.compare(row_start, bottom.size() + 1, bottom + "\n") == 0 &&
         pane.find("READY") != std::string::npos && std::regex_search(pane, kPidLine);
}

class TerminalKitInTmux : public ::testing::TestWithParam<TermCase> {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    session_ = std::make_unique<TmuxSession>(GetParam().term);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor("kelp$"));
    session_->Type("ulimit -c 0");
    StartProgram();
  }

  // Starts the program and waits until its screen is drawn in full: keys
  // and signals sent before then would meet a screen still being drawn.
  void StartProgram() {
    session_->Type(kProgram + "; echo EXIT=$?");
    ExpectWholeTestScreen();
    EXPECT_EQ(session_->Format("#{alternate_on}"), "1");
  }

  void ExpectWholeTestScreen() {
    std::string pane;
    ASSERT_TRUE(session_->WaitUntil(WholeTestScreen, kWaitMs, false, &pane)) << pane;
  }

  int ProgramPid() const {
    std::smatch m;
    const std::string pane = session_->Capture();
    static const std::regex kPid("PID ([0-9]+) ");
    return std::regex_search(pane, m, kPid) ? std::stoi(m[1].str()) : -1;
  }

  // Expects the shell back: the exit line followed by the prompt, the normal
  // screen and a visible cursor.
  void ExpectShellBackWith(const std::string& exit_line) {
    std::string pane;
    ASSERT_TRUE(session_->WaitUntil(
        [&](const std::string& p) {
          const std::size_t at = p.find(exit_line);
          return at != std::string::npos && p.find("kelp$", at) != std::string::npos;
        },
        kWaitMs, false, &pane))
        << pane;
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.find("READY"), std::string::npos) << pane;
  }

  // Checks the colours of a cell written in BIOS colours fore on back.
  void ExpectColours(const PaneCell& cell, int fore, int back) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int ansi_fore = kAnsi[fore & 7] + (fore & 8);
    const int ansi_back = kAnsi[back & 7];
    if (GetParam().many_colours) {
      EXPECT_EQ(cell.fore, ansi_fore);
    } else {
      EXPECT_EQ(cell.fore, ansi_fore & 7);
      EXPECT_EQ(cell.bold, (fore & 8) != 0);
    }
    EXPECT_EQ(cell.back, ansi_back);
  }

  std::unique_ptr<TmuxSession> session_;
};

TEST_P(TerminalKitInTmux, ShowsGlyphsAndColoursOfTheTestScreen) {
  const auto pane = ParsePane(session_->Capture(true));
  ASSERT_GE(pane.size(), 23u);
  auto at = [&](int row, int col) -> const PaneCell& { return pane.at(row - 1).at(col - 1); };
  // Medium shade background.
  EXPECT_EQ(at(1, 1).ch, U'\u2592');
  EXPECT_EQ(at(25 - 1, 80).ch, U'\u2592');
  // Double frame in 0x1F.
  EXPECT_EQ(at(3, 5).ch, U'\u2554');
  EXPECT_EQ(at(3, 6).ch, U'\u2550');
  EXPECT_EQ(at(3, 38).ch, U'\u2557');
  EXPECT_EQ(at(4, 5).ch, U'\u2551');
  EXPECT_EQ(at(8, 5).ch, U'\u255A');
  EXPECT_EQ(at(8, 38).ch, U'\u255D');
  ExpectColours(at(3, 5), 0x0F, 0x01);
  // 0x1E yellow on blue and 0x78 dark grey on light grey.
  EXPECT_EQ(at(4, 7).ch, U'Y');
  ExpectColours(at(4, 7), 0x0E, 0x01);
  EXPECT_EQ(at(6, 7).ch, U'D');
  ExpectColours(at(6, 7), 0x08, 0x07);
  // Control-range glyphs, the house, shades and blocks.
  EXPECT_EQ(at(10, 5).ch, U'\u263A');
  EXPECT_EQ(at(10, 35).ch, U'\u25BC');
  EXPECT_EQ(at(10, 36).ch, U'\u2302');
  EXPECT_EQ(at(11, 5).ch, U'\u2591');
  EXPECT_EQ(at(11, 6).ch, U'\u2592');
  EXPECT_EQ(at(11, 7).ch, U'\u2593');
  EXPECT_EQ(at(11, 5 + 0xDB - 0xB0).ch, U'\u2588');
  // Bit 7 blinks.
  EXPECT_TRUE(at(13, 5).blink);
  EXPECT_FALSE(at(4, 7).blink);
  session_->Keys("q");
  ExpectShellBackWith("EXIT=0");
}

TEST_P(TerminalKitInTmux, BlinkOffShowsBitSevenAsABrightBackground) {
  session_->Keys("b");
  ASSERT_TRUE(session_->WaitFor(" 98 ")) << session_->Capture();
  const auto pane = ParsePane(session_->Capture(true));
  ASSERT_GE(pane.size(), 13u);
  const PaneCell& cell = pane[12][4];  // 0x9C at row 13, column 5
  EXPECT_EQ(cell.ch, U'B');
  EXPECT_FALSE(cell.blink);
  // Background 1 with bit 7 is bright blue (ANSI 12) where 16 colours exist.
  EXPECT_EQ(cell.back, GetParam().many_colours ? 12 : 4);
  session_->Keys("q");
  ExpectShellBackWith("EXIT=0");
}

TEST_P(TerminalKitInTmux, TerminalKeysArriveAsKeyCodes) {
  // F11, F12 and Alt-0 wrap into the control codes: 5, 6 (Ctrl-F) and 1 (Ctrl-A).
  const struct {
    const char* keys;
    bool literal;
    int code;
  } cases[] = {{"Down", false, 208}, {"F1", false, 187},     {"Escape", false, 27},
               {"Home", false, 199}, {"DC", false, 211},     {"M-x", false, 173},
               {"BSpace", false, 8}, {"F11", false, 5},      {"F12", false, 6},
               {"M-0", false, 1},    {"\xC3\xA9", true, 130}};  // é
  std::string codes;
  for (const auto& c : cases) {
    if (c.literal) {
      session_->Literal(c.keys);
    } else {
      session_->Keys(c.keys);
    }
    codes += " " + std::to_string(c.code);
    // Each key is read before the next one is sent, as typed by a person.
    ASSERT_TRUE(session_->WaitFor("KEYS:" + kShade + codes + " ")) << c.keys << "\n"
                                                                   << session_->Capture();
  }
  // The row holds those codes and nothing else.
  const std::string pane = session_->Capture();
  const std::string row =
      kShade + "KEYS:" + kShade + codes + std::string(72 - codes.size(), ' ') + kShade + "\n";
  EXPECT_NE(pane.find("\n" + row), std::string::npos) << pane;
  session_->Keys("q");
  ExpectShellBackWith("EXIT=0");
}

TEST_P(TerminalKitInTmux, BreakKeyEndsWithExitCode255AndGivesTheTerminalBack) {
  session_->Keys("C-c");
  ExpectShellBackWith("EXIT=255");
}

TEST_P(TerminalKitInTmux, ExitFromInsideTheRunGivesTheTerminalBack) {
  session_->Keys("e");
  ExpectShellBackWith("EXIT=1");
}

TEST_P(TerminalKitInTmux, EndingSignalsAndCrashSignalsGiveTheTerminalBack) {
  const struct {
    int signal;
    int exit_status;  // as the shell reports a death by that signal
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGILL, 132}};
  for (const auto& c : cases) {
    if (c.signal != SIGTERM) StartProgram();
    const int pid = ProgramPid();
    ASSERT_GT(pid, 1);
    ASSERT_EQ(kill(pid, c.signal), 0);
    ExpectShellBackWith("EXIT=" + std::to_string(c.exit_status));
  }
}

TEST_P(TerminalKitInTmux, SuspendGivesTheTerminalBackAndResumeRedraws) {
  // ncurses ignores the suspend key while it updates the screen; the key goes
  // once the program has drawn and sleeps waiting for input.
  const int pid = ProgramPid();
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(PollUntil([pid] { return ProcessState(pid) == 'S'; })) << ProcessState(pid);
  // A program asleep in a write to a slow terminal is asleep as well and lets
  // the key go by: it is pressed again until the shell says the job stopped.
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    session_->Keys("C-z");
    stopped = session_->WaitFor("Stopped", kWaitMs / 5);
  }
  ASSERT_TRUE(stopped) << session_->Capture();
  EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
  session_->Type("fg");
  ExpectWholeTestScreen();
  session_->Keys("Down");
  ASSERT_TRUE(session_->WaitFor(" 208 ")) << session_->Capture();
  session_->Keys("q");
  ASSERT_TRUE(session_->WaitForFormat("#{alternate_on}", "0")) << session_->Capture();
  EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(session_->Capture().find("READY"), std::string::npos);
}

TEST_P(TerminalKitInTmux, WindowChangeSignalLeavesTheProgramWorking) {
  const int pid = ProgramPid();
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGWINCH), 0);
  session_->Keys("Down");
  // The key is read and the screen, sent again after the signal, is whole.
  std::string pane;
  EXPECT_TRUE(session_->WaitUntil(
      [](const std::string& p) {
        return p.find(" 208 ") != std::string::npos && WholeTestScreen(p);
      },
      kWaitMs, false, &pane))
      << pane;
  EXPECT_NE(pane.find("READY"), std::string::npos) << pane;
  session_->Keys("q");
  ExpectShellBackWith("EXIT=0");
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKitInTmux,
                         ::testing::Values(TermCase{"tmux-256color", true},
                                           TermCase{"xterm-256color", true},
                                           TermCase{"xterm", false}, TermCase{"screen", false}),
                         [](const auto& info) {
                           std::string name = info.param.term;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(TerminalKitStart, TerminalSmallerThan80x24IsRefusedWithOneLineAndExitCode1) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession session("xterm-256color", 70, 20);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("kelp$"));
  session.Type(kProgram + "; echo EXIT=$?");
  ASSERT_TRUE(session.WaitFor("EXIT=1")) << session.Capture();
  const std::string pane = session.Capture();
  EXPECT_NE(pane.find("at least 80x24"), std::string::npos) << pane;
  EXPECT_EQ(session.Format("#{alternate_on}"), "0");
}

TEST(TerminalKitStart, NoTerminalGivesOneLineOnStandardErrorAndExitCode1) {
  const std::string err = ::testing::TempDir() + "kelp_screen_check.err";
  int status = 0;
  RunCommand("TERM=xterm " + kProgram + " </dev/null >/dev/null 2>" + err, &status);
  EXPECT_EQ(status, 1);
  const std::string text = RunCommand("cat " + err);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("needs a terminal"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelp::testing
