// Run-time faults in a real terminal: kelp_fault_check starts the screen and
// the error services as the update program does and raises the fault a key
// asks for; every way out must give the terminal back as the shell left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tmux_session.h"

namespace kelp::testing {
namespace {

const std::string kProgram =
    std::string(KELP_BINARY_DIR) + "/tools/kelp_fault_check/kelp_fault_check";

class FaultsInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    session_ = std::make_unique<TmuxSession>("xterm-256color");
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor("kelp$"));
    modes_file_ = "/tmp/kelp-e2e-modes-" + std::to_string(getpid());
    session_->Type("ulimit -c 0; stty -g > " + modes_file_);
  }
  void TearDown() override {
    if (!modes_file_.empty()) unlink(modes_file_.c_str());
  }

  // Starts the program and waits for its screen.
  void Start() {
    session_->Type("clear; " + kProgram + "; echo EXIT=$?");
    ASSERT_TRUE(session_->WaitFor("READY")) << session_->Capture();
    ASSERT_EQ(session_->Format("#{alternate_on}"), "1");
  }

  // Expects the exit line, the normal screen, a visible cursor and the
  // terminal modes the shell had before the program.
  void ExpectTerminalBackWith(const std::string& exit_line) {
    ASSERT_TRUE(session_->WaitFor(exit_line)) << session_->Capture();
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
    // The quotes keep the typed command itself from showing the answer.
    session_->Type("stty -g | cmp -s - " + modes_file_ + " && echo MODES-''SAME");
    EXPECT_TRUE(session_->WaitFor("MODES-SAME")) << session_->Capture();
  }

  // The error address the box shows, "SSSS:OOOO".
  std::string ShownSource() const {
    std::smatch m;
    const std::string pane = session_->Capture();
    static const std::regex kSource("Error Source      :  ([0-9A-F]{4}:[0-9A-F]{4}) ");
    return std::regex_search(pane, m, kSource) ? m[1].str() : std::string();
  }

  std::unique_ptr<TmuxSession> session_;
  std::string modes_file_;
};

TEST_F(FaultsInTmux, ReportedFaultsShowTheBoxAndAnyKeyEndsWithExitCode0) {
  struct Case {
    const char* key;
    const char* caption;
    const char* code;
    const char* description;
  };
  // The division twice: the same fault shows the same address in every run.
  const Case cases[] = {
      {"d", " Unrecoverable Error ", "200 - $00C8", "Division by zero "},
      {"d", " Unrecoverable Error ", "200 - $00C8", "Division by zero "},
      {"r", " Memory Error ", "201 - $00C9", "Range check error "},
  };
  std::string division_address;
  for (const Case& c : cases) {
    Start();
    session_->Keys(c.key);
    ASSERT_TRUE(session_->WaitFor("Any Key Continues")) << session_->Capture();
    const std::string pane = session_->Capture();
    EXPECT_NE(pane.find(c.caption), std::string::npos) << pane;
    EXPECT_NE(pane.find(std::string("Error Code        :  ") + c.code), std::string::npos) << pane;
    EXPECT_NE(pane.find(std::string("Error Description :  ") + c.description), std::string::npos)
        << pane;
    const std::string address = ShownSource();
    ASSERT_FALSE(address.empty()) << pane;
    EXPECT_NE(address, "0000:0000");
    if (c.key == std::string("d")) {
      if (division_address.empty()) division_address = address;
      EXPECT_EQ(address, division_address);
    }
    session_->Keys("x");
    ExpectTerminalBackWith("EXIT=0");
  }
}

TEST_F(FaultsInTmux, StandardPathFaultsPrintTheRuntimeErrorLine) {
  struct Case {
    const char* key;
    int number;
  };
  const Case cases[] = {{"h", 203}, {"m", 216}, {"s", 202}};
  for (const Case& c : cases) {
    Start();
    session_->Keys(c.key);
    const std::string exit_line = "EXIT=" + std::to_string(c.number);
    ExpectTerminalBackWith(exit_line);
    const std::string pane = session_->Capture();
    const std::regex line("Runtime error " + std::to_string(c.number) +
                          " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n" + exit_line);
    EXPECT_TRUE(std::regex_search(pane, line)) << pane;
    EXPECT_EQ(pane.find("Error Code"), std::string::npos) << pane;
  }
}

TEST_F(FaultsInTmux, BreakKeyEndsWithExitCode255AndNoBox) {
  Start();
  session_->Keys("C-c");
  ExpectTerminalBackWith("EXIT=255");
  const std::string pane = session_->Capture();
  EXPECT_EQ(pane.find("Error Code"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Runtime error"), std::string::npos) << pane;
}

}  // namespace
}  // namespace kelp::testing
