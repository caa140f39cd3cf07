// kelp-archive list in a real terminal (tmux): the table fits the width,
// its subjects cut, not wrapped; --long adds the author and the keywords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tmux_session.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;

std::string Tool() { return KELP_BINARY_DIR "/tools/kelp_archive/kelp-archive"; }

class ListInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/kelp-list-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ / "0001.PAS") << "one\r\n\x1a";
    std::ofstream(dir_ / "0002.PAS") << "two\r\n\x1a";
    const std::string add = testing::Quote(Tool()) + " add " + testing::Quote((dir_ / "a.klp").string()) +
                            " " + testing::Quote((dir_ / "0001.PAS").string()) + " " +
                            testing::Quote((dir_ / "0002.PAS").string()) +
                            " --subject 'A subject of the snippet, columns'"
                            " --author 'Some Author' --keywords 'SORT,FAST' >/dev/null";
    int status = 0;
    testing::RunCommand(add, &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ListInTmux, TheTableFitsTheTerminalAndLongAddsAuthorAndKeywords) {
  testing::TmuxSession tmux("xterm-256color", 60, 20);
  ASSERT_TRUE(tmux.started());
  tmux.Type("clear; " + testing::Quote(Tool()) + " list " + testing::Quote((dir_ / "a.klp").string()) +
            "; echo END-$((0+1))");
  // The shell works the marker out, so the typed line (which the pane shows
  // at once) never matches it: only the list's end does.
  std::string pane;
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& p) { return p.find("END-1\n") != std::string::npos; },
                             testing::kWaitMs, false, &pane))
      << pane;
  // Each entry's row holds its subject's start; no row holds only the rest of it.
  EXPECT_NE(pane.find("0001.PAS"), std::string::npos) << pane;
  EXPECT_NE(pane.find("A subject"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("columns"), std::string::npos) << "the subject wrapped:\n" << pane;
  EXPECT_EQ(pane.find("Some Author"), std::string::npos) << pane;

  tmux.Type("clear; " + testing::Quote(Tool()) + " list --long " +
            testing::Quote((dir_ / "a.klp").string()) + "; echo END-$((0+2))");
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& p) { return p.find("END-2\n") != std::string::npos && p.find("Some Author") != std::string::npos; },
                             testing::kWaitMs, false, &pane))
      << pane;
  EXPECT_NE(pane.find("SORT,FAST"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("columns"), std::string::npos) << "the subject wrapped:\n" << pane;
}

}  // namespace
}  // namespace kelp
