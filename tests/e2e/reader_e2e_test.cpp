// The reader in a real terminal: kelp-reader runs inside tmux on a
// collection of its own drive C:, built by code for each test, and the
// pane, the exit code and the files on disk are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "reader/reader_fixture.h"
#include "tmux_session.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

fs::path ReaderProgram() {
  return fs::path(KELP_BINARY_DIR) / "tools" / "kelp_reader" / "kelp-reader";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Drive C: is a fresh directory holding the working directory C:\WORK and
// the collection C:\KELP.
class ReaderInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(ReaderProgram())) GTEST_SKIP() << "kelp-reader is not built";
    char tmpl[] = "/tmp/kelp-e2e-reader-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "WORK");
    fs::create_directories(root_ / "OUT");
    Snip a;
    a.name = "0001.PAS";
    a.subject = "CRC-16 of one byte";
    a.author = "Jane Doe";
    a.date = DosDate(1997, 8, 30);
    a.text = "program CrcByte;\r\n{ adds a byte }\r\nbegin\r\n  WriteLn('done');\r\nend.\r\n\x1a";
    Snip b;
    b.name = "0002.PAS";
    b.subject = "An older table";
    b.author = "John Roe";
    b.date = DosDate(1997, 1, 10);
    b.text = "program Table;\r\nbegin\r\n  Haystack := Needle;\r\nend.\r\n\x1a";
    WriteAll(Collection() / "CRC.KLP", ArchiveBytes({a, b}, "16/32 BIT CRC ROUTINES"));
    // A damaged archive: its second entry's header checksum is wrong.
    Snip c = a;
    c.subject = std::string("Name with \x1b[31m in it");
    Snip d = b;
    std::string damaged = ArchiveBytes({c, d}, "DAMAGED TOPIC");
    damaged[DataOffset({c, d}, 1) - 2 - 187 - d.name.size() + 40] ^= 0x55;
    WriteAll(Collection() / "DAMAGED.KLP", damaged);
  }
  void TearDown() override {
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  fs::path Collection() const { return root_ / "KELP"; }

  // Starts the reader in a terminal of rows rows with args; returns when
  // the topic list (or what wait_for names) shows.
  void Start(const std::string& args = "C:\\\\KELP", int rows = 25,
             const std::string& wait_for = "KELP Reader - ",
             const std::string& term = "xterm-256color") {
    session_ = std::make_unique<TmuxSession>(term, 80, rows);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor("kelp$"));
    session_->Type("cd " + Quote((root_ / "WORK").string()) +
                   " && KELP_DRIVE_C=" + Quote(root_.string()) +
                   " KELP= " + Quote(ReaderProgram().string()) + " " + args + "; echo EXIT=$?");
    ASSERT_TRUE(session_->WaitFor(wait_for, 60000)) << session_->Capture();
  }
  void ExpectEnd(const std::string& exit_line) {
    ASSERT_TRUE(session_->WaitFor(exit_line, 60000)) << session_->Capture();
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
  }
  bool WaitFor(const std::string& text) const { return session_->WaitFor(text, 60000); }

  fs::path root_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(ReaderInTmux, BrowsesReadsSearchesSavesAndEndsWithReaderIniWritten) {
  Start();
  // The topic list, the damaged archive shown as such.
  ASSERT_TRUE(WaitFor("16/32 BIT CRC ROUTINES                        2     1  CRC.KLP"))
      << session_->Capture();
  ASSERT_TRUE(WaitFor("DAMAGED.KLP  damaged")) << session_->Capture();
  ASSERT_TRUE(WaitFor("new since 1997-07-31")) << session_->Capture();

  // The entries of a topic with the mark of the new one.
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("* 0001.PAS     CRC-16 of one byte")) << session_->Capture();
  ASSERT_TRUE(WaitFor("  0002.PAS     An older table")) << session_->Capture();

  // The text, with its header line.
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("Topic: TOPIC.KLP  From: Jane Doe  Date: 1997-08-30")) << session_->Capture();
  ASSERT_TRUE(WaitFor("  WriteLn('done');")) << session_->Capture();
  // Reserved words stand out from the text around them.
  const auto rows = ParsePane(session_->Capture(true));
  ASSERT_GT(rows.size(), 3u);
  ASSERT_GT(rows[2].size(), 10u);
  EXPECT_NE(rows[2][1].fore, rows[2][9].fore) << "program and CrcByte look alike";

  // Save it into C:\OUT: the first key typed replaces the proposal.
  session_->Keys("F2");
  ASSERT_TRUE(WaitFor("Save in :")) << session_->Capture();
  session_->Literal("C:\\OUT");
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("Saved as C:\\OUT\\0001.PAS")) << session_->Capture();
  session_->Keys("Enter");
  EXPECT_EQ(ReadAll(root_ / "OUT" / "0001.PAS"),
            "program CrcByte;\r\n{ adds a byte }\r\nbegin\r\n  WriteLn('done');\r\nend.\r\n\x1a");

  // Search the collection and open the hit at its line.
  session_->Keys("F3");
  ASSERT_TRUE(WaitFor("Search for :")) << session_->Capture();
  session_->Literal("needle");
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("1 hit")) << session_->Capture();
  ASSERT_TRUE(WaitFor("CRC.KLP      0002.PAS     An older table           3: Haystack := Needle;"))
      << session_->Capture();
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("0002.PAS - An older table")) << session_->Capture();

  // Back out: text, hits, text, entries, topics, and the end.
  for (const char* back : {"1 hit", "0001.PAS - CRC-16", "Sort: NUMBER", "KELP Reader - "}) {
    session_->Keys("Escape");
    ASSERT_TRUE(WaitFor(back)) << back << "\n" << session_->Capture();
  }
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
  const std::string ini = ReadAll(root_ / "WORK" / "READER.INI");
  EXPECT_NE(ini.find("KELPDIR=C:\\KELP\\\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("EXTRACTDIR=C:\\OUT\\\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SORT=NUMBER\r\n"), std::string::npos) << ini;
  // The history of the run is kept beside it.
  EXPECT_NE(ReadAll(root_ / "WORK" / "READER.HST").find("0002.PAS"), std::string::npos);
}

TEST_F(ReaderInTmux, TheHelpWindowShowsTheKeys) {
  Start();
  session_->Keys("F1");
  for (const char* line :
       {"F1                       this help", "F2                       save the snippet",
        "F3                       search the whole collection",
        "F4                       sort by NUMBER, FROM, SUBJECT or DATE",
        "F5                       the snippets opened last",
        "/                        find a text in it, n the next place"})
    ASSERT_TRUE(WaitFor(line)) << line << "\n" << session_->Capture();
  session_->Keys("Escape");
  ASSERT_TRUE(session_->WaitUntil([](const std::string& pane) {
    return pane.find("this help") == std::string::npos;
  })) << session_->Capture();
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
}

TEST_F(ReaderInTmux, ADamagedArchiveShowsWhatItHoldsAndNamesAreGlyphsNotControls) {
  Start();
  session_->Keys("Down");
  ASSERT_TRUE(WaitFor(" damaged: ")) << session_->Capture();
  session_->Keys("Enter");
  // The control codes of the subject appear as the code page's glyphs.
  ASSERT_TRUE(WaitFor("* 0001.PAS     Name with \u2190[31m in it")) << session_->Capture();
  ASSERT_TRUE(WaitFor("damaged: ")) << session_->Capture();
  const auto rows = ParsePane(session_->Capture(true));
  ASSERT_GT(rows.size(), 2u);
  // The entry line is not coloured red by the name: it has the body's colours throughout.
  EXPECT_EQ(rows[2][20].fore, rows[2][40].fore);
  session_->Keys("Escape");
  ASSERT_TRUE(WaitFor("KELP Reader - ")) << session_->Capture();
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
}

TEST_F(ReaderInTmux, SortChangesWithF4AndIsRemembered) {
  Start();
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("Sort: NUMBER")) << session_->Capture();
  session_->Keys("F4");
  ASSERT_TRUE(WaitFor("Sort: FROM")) << session_->Capture();
  // Jane Doe before John Roe.
  ASSERT_TRUE(WaitFor("* 0001.PAS")) << session_->Capture();
  session_->Keys("F4");
  ASSERT_TRUE(WaitFor("Sort: SUBJECT")) << session_->Capture();
  session_->Keys("F4");
  ASSERT_TRUE(WaitFor("Sort: DATE")) << session_->Capture();
  const std::string pane = session_->Capture();
  EXPECT_LT(pane.find("0002.PAS"), pane.find("0001.PAS")) << pane;
  session_->Keys("Escape");
  ASSERT_TRUE(WaitFor("KELP Reader - ")) << session_->Capture();
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
  EXPECT_NE(ReadAll(root_ / "WORK" / "READER.INI").find("SORT=DATE\r\n"), std::string::npos);
}

TEST_F(ReaderInTmux, AMissingCollectionIsSaidAndAnotherOneTyped) {
  Start("C:\\\\NOWHERE", 25, "No such directory: C:\\NOWHERE");
  ASSERT_TRUE(WaitFor("KELP Files Path : C:\\NOWHERE")) << session_->Capture();
  session_->Literal("c:\\kelp");
  session_->Keys("Enter");
  ASSERT_TRUE(WaitFor("KELP Reader - C:\\KELP\\")) << session_->Capture();
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
}

TEST_F(ReaderInTmux, FiftyRowsFromReaderIniAndTheMouse) {
  WriteAll(root_ / "WORK" / "READER.INI", "43/50=YES\r\n");
  Start("C:\\\\KELP", 50);
  // The status line on the fiftieth row.
  ASSERT_TRUE(session_->WaitUntil([](const std::string& pane) {
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> l;
      std::size_t s = 0;
      for (std::size_t e; (e = pane.find('\n', s)) != std::string::npos; s = e + 1)
        l.push_back(pane.substr(s, e - s));
      return l;
    }();
    return lines.size() >= 50 && lines[49].find("F1 Help") != std::string::npos;
  })) << session_->Capture();
  // A double click on the second topic opens it (SGR mouse reports, as a
  // terminal sends them at once: button 0 at column 10, row 4, pressed and
  // released twice).
  session_->Literal("\x1b[<0;10;4M\x1b[<0;10;4m\x1b[<0;10;4M\x1b[<0;10;4m");
  if (!WaitFor("DAMAGED.KLP - DAMAGED TOPIC")) {
    // Terminals whose description names no SGR mouse reports get none of this.
    ADD_FAILURE() << "the double click did not open the topic\n" << session_->Capture();
  }
  session_->Keys("Escape");
  ASSERT_TRUE(WaitFor("KELP Reader - ")) << session_->Capture();
  session_->Keys("Escape");
  ExpectEnd("EXIT=0");
  EXPECT_NE(ReadAll(root_ / "WORK" / "READER.INI").find("43/50=YES"), std::string::npos);
}

TEST_F(ReaderInTmux, ATerminalSmallerThan80x24IsRefused) {
  Start("C:\\\\KELP", 20, "EXIT=1");
  EXPECT_NE(session_->Capture().find("at least 80x24 are needed"), std::string::npos)
      << session_->Capture();
}

TEST(ReaderWithoutTerminal, SaysItNeedsOneAndExits1) {
  if (!fs::exists(ReaderProgram())) GTEST_SKIP() << "kelp-reader is not built";
  int status = 0;
  const std::string out =
      RunCommand(Quote(ReaderProgram().string()) + " /tmp </dev/null 2>&1 | cat", &status);
  EXPECT_NE(out.find("kelp-reader: this program needs a terminal"), std::string::npos) << out;
  RunCommand(Quote(ReaderProgram().string()) + " /tmp </dev/null >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace kelp::testing
