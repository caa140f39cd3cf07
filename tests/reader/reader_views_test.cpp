// The reader's views on the headless screen: scripted keys and mouse events
// go in, each screen is checked when the reader waits for the next one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "collection/reader_settings.h"
#include "reader/reader_program.h"
#include "reader/reader_screen.h"
#include "reader/text_view.h"
#include "reader_fixture.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

// Key words in the PC BIOS form: scan code in the high byte, character in the low one. Enter is
// 0x1C with 0x0D; function and cursor keys have a zero character.
constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kDown = 0x5000, kUp = 0x4800, kF1 = 0x3B00,
                        kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00, kEnd = 0x4F00;

// Builds the small collection the tests share and drives the whole reader over it by script. The
// topics are listed by file name from screen row 3 down, so CRC, JUNK and ODD stand on rows 3, 4
// and 5. The tests rely on those rows and on the number of Down keys to reach them; another file
// here would shift both.
class ReaderViewsTest : public ReaderTest {
 protected:
  explicit ReaderViewsTest(int rows = 25, int display_class = kDisplayVgaColour)
      : ReaderTest(rows, display_class) {}

  void SetUp() override {
    ReaderTest::SetUp();
    // The two entries are chosen to differ in order: by number 0001 comes first, by author Amy's
    // 0002 does. Their dates lie more than a year apart, so the default mark takes in the first
    // alone.
    Snip crc1;
    crc1.name = "0001.PAS";
    crc1.subject = "CRC-16 of one byte";
    crc1.author = "Zed";
    crc1.date = DosDate(1997, 8, 30);
    crc1.text = "program CrcByte;\r\n{ a comment }\r\nbegin\r\n  WriteLn('x');\r\nend.\r\n\x1a";
    Snip crc2;
    crc2.name = "0002.PAS";
    crc2.subject = "An old table";
    crc2.author = "Amy";
    crc2.date = DosDate(1996, 3, 1);
    crc2.text = "program Table;\r\nbegin\r\n  Needle := 1;\r\nend.\r\n\x1a";
    WriteArchive("CRC.KLP", {crc1, crc2}, "16/32 BIT CRC ROUTINES");
    Snip odd;
    odd.name = "0001.PAS";
    // The bytes from ESC to J are the terminal sequence that clears the screen, which would act
    // instead of being shown if it were sent out raw.
    odd.subject = std::string("Esc\x1b[2Jhere");
    WriteArchive("ODD.KLP", {odd}, "ODD NAMES");
    // It has a topic's extension but plain text inside, so it is listed as foreign.
    drive_.WriteFile("KELP/JUNK.KLP", "no archive here");
    // Exists but stays empty: a target for saving, and a directory without topic archives.
    fs::create_directories(drive_.Host("OUT"));
  }

  // Runs the reader on dir; steps[i] checks the screen the reader waits on
  // and gives the keys for the next one. Fails for steps left over.
  using Step = std::function<void()>;
  void Run(const std::string& dir, std::vector<Step> steps,
           std::optional<NewMark> mark = std::nullopt) {
    StartReader("C:\\BIN\\KELP-READER");
    // The hook runs one step each time the reader has used up its input, so keys given together in
    // one step pass without a check between them. The index moves on before the step runs; an
    // ASSERT that fails leaves just that step, and the script goes on with the next one.
    std::size_t next = 0;
    kit_.SetIdleHook([&] {
      if (next < steps.size()) steps[next++]();
    });
    ReaderOptions o;
    o.directory = PathText(dir);
    o.mark = mark;
    o.threads = 2;
    RunReader(o);
    // The hook refers to locals of this function and must be gone before they are.
    kit_.SetIdleHook(nullptr);
    EXPECT_EQ(next, steps.size()) << "the reader ended before every step\n" << Screen();
    EXPECT_EQ(kit_.StarvedReads(), 0) << Screen();
  }
  void Keys(std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t w : words) kit_.PushKey(w);
  }
  // The row that shows text; 0 when none does.
  int RowOf(const std::string& text) const {
    // Screen rows count from 1, which leaves 0 free for "not found". With several matches the
    // topmost row wins.
    for (int r = 1; r <= kit_.Rows(); ++r)
      if (Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
};

// Walks down through the three levels, topics, entries and text, and back up with one Escape for
// each.
TEST_F(ReaderViewsTest, TopicsEntriesWithTheNewMarkAndATextWithItsHeaderLine) {
  Run("C:\\KELP",
      {[&] {
         SCOPED_TRACE(Screen());
         EXPECT_NE(RowOf("KELP Reader - C:\\KELP\\"), 0);
         const int crc = RowOf("CRC.KLP");
         ASSERT_EQ(crc, 3);
         EXPECT_NE(Row(crc).find("16/32 BIT CRC ROUTINES"), std::string::npos);
         // Two entries, one of them new (the newest's last 31 days).
         EXPECT_NE(Row(crc).find("      2     1  CRC.KLP"), std::string::npos) << Row(crc);
         EXPECT_NE(Row(RowOf("JUNK.KLP")).find("foreign"), std::string::npos);
         EXPECT_NE(Row(25).find("F1 Help"), std::string::npos);
         // The bar starts on the first topic, so Enter opens CRC.KLP without any cursor key.
         EXPECT_EQ(Attr(3, 5), Colours().selected);
         Keys({kEnter});
       },
       [&] {
         SCOPED_TRACE(Screen());
         ASSERT_NE(RowOf("CRC.KLP - 16/32 BIT CRC ROUTINES"), 0);
         // Row strings count from 0 and Attr columns from 1, so index 1 here is column 2, where
         // the star for a new entry stands.
         EXPECT_EQ(Row(3).substr(1, 12), "* 0001.PAS  ");
         EXPECT_EQ(Row(4).substr(1, 12), "  0002.PAS  ");
         EXPECT_NE(RowOf("Sort: NUMBER  2 entries, 1 new"), 0);
         Keys({kF4});
       },
       [&] {
         // The bar was on 0001.PAS in row 3. Sorting by author moves that entry to row 4 and the
         // bar has to follow it, so the next Enter still opens 0001.PAS.
         SCOPED_TRACE(Screen());
         // FROM: Amy before Zed; the bar stays on the entry it was on.
         EXPECT_EQ(Settings().sort, SortMode::kFrom);
         EXPECT_NE(RowOf("Sort: FROM"), 0);
         EXPECT_EQ(Row(3).substr(3, 8), "0002.PAS");
         EXPECT_EQ(Row(4).substr(3, 8), "0001.PAS");
         EXPECT_EQ(Attr(4, 5), Colours().selected);
         Keys({kEnter});
       },
       [&] {
         SCOPED_TRACE(Screen());
         // The header's topic is TOPIC.KLP although CRC.KLP was opened, so it is not the name of
         // the archive file.
         EXPECT_NE(Row(1).find("0001.PAS - CRC-16 of one byte"), std::string::npos);
         EXPECT_NE(Row(2).find("Topic: TOPIC.KLP  From: Zed  Date: 1997-08-30"), std::string::npos);
         // Text starts in column 2, so in the checks below column 10 of row 3 is the C of CrcByte,
         // after "program ". Row 6 is the fourth line, and its column 12 is the quote that opens
         // 'x'.
         EXPECT_EQ(Row(3).substr(1, 16), "program CrcByte;");
         // Pascal's parts in the colour set's slots.
         EXPECT_EQ(Attr(3, 2), Colours().reserved);
         EXPECT_EQ(Attr(3, 10), Colours().body);
         EXPECT_EQ(Attr(4, 2), Colours().comment);
         EXPECT_EQ(Attr(6, 12), Colours().string);
         // Equal colours in these slots would let the checks above pass without any highlighting.
         EXPECT_NE(Colours().reserved, Colours().body);
         EXPECT_NE(Colours().comment, Colours().body);
         EXPECT_NE(Row(25).find("F2 Save"), std::string::npos);
         Keys({kEsc});
       },
       [&] {
         EXPECT_NE(RowOf("Sort: FROM"), 0) << Screen();
         Keys({kEsc});
       },
       [&] {
         EXPECT_NE(RowOf("KELP Reader - "), 0) << Screen();
         Keys({kEsc});
       }});
  // The history holds what was opened, for the next run.
  EXPECT_NE(drive_.ReadFile("READER.HST").find("C:\\KELP\\CRC.KLP\t0001.PAS\t"), std::string::npos);
}

TEST_F(ReaderViewsTest, ControlCodesInNamesReachTheScreenAsGlyphCells) {
  Run("C:\\KELP", {[&] {
                     const int odd = RowOf("ODD.KLP");
                     ASSERT_EQ(odd, 5) << Screen();
                     // Two steps down from CRC.KLP pass JUNK.KLP and reach ODD.KLP.
                     Keys({kDown, kDown, kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     const std::string row = Row(3);
                     const std::size_t at = row.find("Esc");
                     // Stops the step here, because substr throws when given npos as its start.
                     ASSERT_NE(at, std::string::npos);
                     // Every byte one cell: ESC [ 2 J stay in the row as they are.
                     EXPECT_EQ(row.substr(at, 11), std::string("Esc\x1b[2Jhere"));
                     Keys({kEsc, kEsc});
                   }});
}

TEST_F(ReaderViewsTest, AForeignFileIsNotOpenedAsATopic) {
  Run("C:\\KELP", {[&] {
                     // One step down is JUNK.KLP on row 4.
                     Keys({kDown, kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(RowOf("foreign: no snippet archive"), 0);
                     EXPECT_NE(RowOf("The file is not opened as a topic."), 0);
                     // This Enter closes the message, and the reader must be back at the topics,
                     // not inside one.
                     Keys({kEnter});
                   },
                   [&] {
                     EXPECT_NE(RowOf("KELP Reader - "), 0) << Screen();
                     Keys({kEsc});
                   }});
}

TEST_F(ReaderViewsTest, TheHelpWindowListsTheKeys) {
  Run("C:\\KELP", {[&] { Keys({kF1}); },
                   [&] {
                     SCOPED_TRACE(Screen());
                     for (const char* k : {"F1", "F2", "F3", "F4", "F5", "Escape", "Enter", "wheel",
                                           "double click", "find a text"})
                       EXPECT_TRUE(ScreenHas(k)) << k;
                     Keys({kEsc});
                   },
                   [&] {
                     // The topics screen has no such words, so their absence shows that the window
                     // was taken off again.
                     EXPECT_FALSE(ScreenHas("double click")) << Screen();
                     Keys({kEsc});
                   }});
}

TEST_F(ReaderViewsTest, SearchListsTheHitsAndOpensTheTextAtTheMatch) {
  Run("C:\\KELP", {[&] {
                     Keys({kF3});
                     // Typed in lower case while the text has Needle, so the search must ignore
                     // case.
                     kit_.PushText("needle");
                     Keys({kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(RowOf("Search: needle"), 0);
                     EXPECT_NE(RowOf("1 hit"), 0);
                     const int hit = RowOf("0002.PAS");
                     ASSERT_EQ(hit, 3);
                     // The hit gives the line number within the text, here the third line, and the
                     // line without its two leading blanks.
                     EXPECT_NE(Row(hit).find("3: Needle := 1;"), std::string::npos) << Row(hit);
                     Keys({kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(Row(1).find("0002.PAS - An old table"), std::string::npos);
                     // The match starts in column 4: text begins in column 2 and this line is
                     // indented by two.
                     const int line = RowOf("Needle := 1;");
                     ASSERT_NE(line, 0);
                     // The match is marked.
                     EXPECT_EQ(Attr(line, 4), Colours().selected);
                     // One Escape each for the text, the list of hits and the topics.
                     Keys({kEsc, kEsc, kEsc});
                   }});
}

TEST_F(ReaderViewsTest, SaveProposesTheExtractDirectoryAndTheFirstKeyReplacesIt) {
  fs::create_directories(drive_.Host("ELSEWHERE"));
  // Settings must be on the drive before Run starts the reader. TEXTEXT is what turns 0001.PAS
  // into the proposed name 0001.TXT.
  drive_.WriteFile("READER.INI", "EXTRACTDIR=C:\\ELSEWHERE\r\nTEXTEXT=txt\r\n");
  Run("C:\\KELP", {[&] {
                     // F2 is pressed in the list of entries here, so saving does not need the text
                     // to be open.
                     Keys({kEnter, kF2});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(RowOf(" Save 0001.TXT "), 0);
                     EXPECT_NE(RowOf("Save in : C:\\ELSEWHERE\\"), 0);
                     kit_.PushText("c:\\out");
                     Keys({kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(RowOf("Saved as C:\\OUT\\0001.TXT"), 0);
                     Keys({kEnter});
                   },
                   [&] {
                     // Saved again: the proposal is now the directory used, and the
                     // file there is replaced only after a yes.
                     Keys({kF2});
                   },
                   [&] {
                     EXPECT_NE(RowOf("Save in : C:\\OUT\\"), 0) << Screen();
                     Keys({kEnter});
                   },
                   [&] {
                     EXPECT_NE(RowOf("Replace C:\\OUT\\0001.TXT? (Y/N)"), 0) << Screen();
                     // A single letter answers the question; no Enter follows it.
                     kit_.PushText("n");
                   },
                   [&] {
                     EXPECT_NE(RowOf("Not saved: C:\\OUT\\0001.TXT is kept"), 0) << Screen();
                     Keys({kEnter, kEsc, kEsc});
                   }});
  // The saved file is the entry byte for byte, with its CR LF line ends and the closing 0x1A.
  EXPECT_EQ(drive_.ReadFile("OUT/0001.TXT"),
            "program CrcByte;\r\n{ a comment }\r\nbegin\r\n  WriteLn('x');\r\nend.\r\n\x1a");
  // The directory is kept in upper case with a closing backslash, though it was typed as c:\out.
  EXPECT_EQ(Settings().extract_dir.str(), "C:\\OUT\\");
}

TEST_F(ReaderViewsTest, TheHistoryOpensTheSnippetsOpenedBefore) {
  Run("C:\\KELP",
      {[&] {
         // Opens the topic, moves to the second entry and opens its text, which is what enters it
         // in the history.
         Keys({kEnter, kDown, kEnter});
       },
       [&] {
         // Two Escapes lead back to the topics, and F5 opens the history from there.
         Keys({kEsc, kEsc, kF5});
       },
       [&] {
         SCOPED_TRACE(Screen());
         EXPECT_NE(RowOf("History"), 0);
         EXPECT_NE(Row(3).find("CRC.KLP      0002.PAS     An old table"), std::string::npos);
         Keys({kEnter});
       },
       [&] {
         EXPECT_NE(Row(1).find("0002.PAS - An old table"), std::string::npos) << Screen();
         // The text was opened from the history, so Escape returns there first, then to the
         // topics, then ends the reader.
         Keys({kEsc, kEsc, kEsc});
       }});
}

TEST_F(ReaderViewsTest, AnEntryThatFailsItsCheckShowsDamagedInTheTextWindowAndIsNotSaved) {
  Snip bad;
  bad.name = "0005.PAS";
  bad.subject = "Broken";
  bad.stored = true;
  bad.text = "program Broken;\r\nbegin\r\nend.\r\n\x1a";
  std::string bytes = ArchiveBytes({bad}, "BAD");
  // Flipping one bit leaves the archive's length and layout alone, so the entry is still listed
  // and can be opened; the check on its content is what finds the damage.
  bytes[DataOffset({bad}, 0) + 2] ^= 0x40;
  drive_.WriteFile("KELP/BAD.KLP", bytes);
  Run("C:\\KELP", {[&] {
                     // BAD.KLP sorts before CRC.KLP and takes row 3, where the bar starts, so two
                     // Enters reach its text.
                     ASSERT_EQ(RowOf("BAD.KLP"), 3) << Screen();
                     Keys({kEnter, kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(Row(1).find("0005.PAS - Broken"), std::string::npos);
                     EXPECT_NE(RowOf("damaged: "), 0);
                     // No line of the wrong text is shown as sound.
                     EXPECT_EQ(RowOf("program"), 0);
                     EXPECT_EQ(RowOf("end."), 0);
                     Keys({kF2});
                   },
                   [&] {
                     EXPECT_NE(RowOf("A text that fails its check is not saved."), 0) << Screen();
                     Keys({kEnter, kEsc, kEsc, kEsc});
                   }});
  // An empty directory also rules out a partly written file.
  EXPECT_TRUE(fs::is_empty(drive_.Host("OUT")));
}

TEST_F(ReaderViewsTest, TheHistoryOfAnEarlierRunIsThereAtTheStart) {
  drive_.WriteFile("READER.INI", "SORT=NUMBER\r\n");
  // Each history line holds the archive's path, the entry's name, a third field and the subject,
  // separated by tabs. The list shows them in the order of the file, and GONE.KLP names an archive
  // that is not on the drive.
  drive_.WriteFile("READER.HST",
                   "C:\\KELP\\CRC.KLP\t0002.PAS\t00000000\tAn old table\r\n"
                   "C:\\KELP\\GONE.KLP\t0001.PAS\t00000000\tGone\r\n");
  Run("C:\\KELP", {[&] { Keys({kF5}); },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_NE(Row(3).find("0002.PAS     An old table"), std::string::npos);
                     EXPECT_NE(Row(4).find("GONE.KLP"), std::string::npos);
                     Keys({kDown, kEnter});
                   },
                   [&] {
                     // A snippet no longer there is said, not opened.
                     EXPECT_NE(RowOf("no longer holds 0001.PAS"), 0) << Screen();
                     // Closes the message, goes up to the first record and opens it: a record that
                     // leads nowhere must not stop the others from working.
                     Keys({kEnter, kUp, kEnter});
                   },
                   [&] {
                     EXPECT_NE(Row(1).find("0002.PAS - An old table"), std::string::npos)
                         << Screen();
                     Keys({kEsc, kEsc, kEsc});
                   }});
}

TEST_F(ReaderViewsTest, TheNewSinceDayDecidesTheMark) {
  Run("C:\\KELP", {[&] {
        // The day given lies before both entries' dates, 1996-03-01 and 1997-08-30, so both are
        // new; the default mark counts one.
        EXPECT_NE(Row(RowOf("CRC.KLP")).find("      2     2  CRC.KLP"), std::string::npos)
            << Screen();
        EXPECT_NE(RowOf("new since 1996-01-01"), 0) << Screen();
        Keys({kEsc});
      }},
      NewMark{*ParseIsoDate("1996-01-01")});
}

TEST_F(ReaderViewsTest, AMissingCollectionIsSaidAndAnotherCanBeTyped) {
  Run("C:\\NOWHERE", {[&] {
                        SCOPED_TRACE(Screen());
                        EXPECT_NE(RowOf("No such directory: C:\\NOWHERE"), 0);
                        EXPECT_NE(RowOf(" KELP Files Path : C:\\NOWHERE"), 0);
                        // As when saving, the first key typed replaces the path proposed in the
                        // prompt.
                        kit_.PushText("c:\\out");
                        Keys({kEnter});
                      },
                      [&] {
                        SCOPED_TRACE(Screen());
                        // The directory exists this time but holds no topic, so the reader asks
                        // again instead of showing an empty list.
                        EXPECT_NE(RowOf("No topic archives (*.KLP) in C:\\OUT"), 0);
                        kit_.PushText("c:\\kelp");
                        Keys({kEnter});
                      },
                      [&] {
                        EXPECT_NE(RowOf("CRC.KLP"), 0) << Screen();
                        // The path that worked becomes the setting, in upper case and with a
                        // closing backslash.
                        EXPECT_EQ(Settings().kelp_dir.str(), "C:\\KELP\\");
                        Keys({kEsc});
                      }});
}

TEST_F(ReaderViewsTest, EscapeAtThePromptForACollectionEndsTheReader) {
  // One Escape is enough because no view has been opened yet.
  Run("C:\\NOWHERE", {[&] { Keys({kEsc}); }});
}

TEST_F(ReaderViewsTest, TheTextScrollsAndFindsWithSlashAndN) {
  std::string text;
  for (int i = 1; i <= 100; ++i)
    text += "line " + std::to_string(i) + (i % 30 == 0 ? " mark" : "") + "\r\n";
  Snip s;
  s.text = text + "\x1a";
  // LONG.KLP sorts between JUNK.KLP and ODD.KLP, so two steps down reach it.
  WriteArchive("LONG.KLP", {s}, "LONG");
  Run("C:\\KELP", {[&] {
                     Keys({kDown, kDown, kEnter, kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_EQ(Row(3).substr(1, 7), "line 1 ");
                     // The closing 0x1A does not count as a line of its own.
                     EXPECT_NE(RowOf("Line 1 of 100"), 0);
                     Keys({kDown, kDown});
                   },
                   [&] {
                     EXPECT_EQ(Row(3).substr(1, 7), "line 3 ") << Screen();
                     Keys({kEnd});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_EQ(Row(23).substr(1, 9), "line 100 ");
                     Keys({0x4700});  // Home
                     // The slash opens the prompt and the rest is the text to find, again in the
                     // other case.
                     kit_.PushText("/MARK");
                     Keys({kEnter});
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     const int at = RowOf("line 30 mark");
                     ASSERT_NE(at, 0);
                     EXPECT_EQ(Attr(at, 10), Colours().selected);
                     kit_.PushText("n");
                   },
                   [&] {
                     SCOPED_TRACE(Screen());
                     const int at = RowOf("line 60 mark");
                     ASSERT_NE(at, 0);
                     EXPECT_EQ(Attr(at, 10), Colours().selected);
                     kit_.PushMouse(MouseEvent{MouseEvent::Kind::kWheelUp, 10, 10});
                   },
                   [&] {
                     // This number depends both on where a find places its line in the window and
                     // on how far one wheel event scrolls; a change to either moves it.
                     EXPECT_EQ(Row(3).substr(1, 8), "line 55 ") << Screen();
                     Keys({kEsc, kEsc, kEsc});
                   }});
}

TEST_F(ReaderViewsTest, TheMouseSelectsWithAClickAndOpensWithADoubleClick) {
  Run("C:\\KELP",
      {[&] {
         kit_.EnableMouse(true);
         // The event gives its row before its column.
         kit_.PushMouse(MouseEvent{MouseEvent::Kind::kClick, RowOf("ODD.KLP"), 10});
       },
       [&] {
         EXPECT_EQ(Attr(RowOf("ODD.KLP"), 5), Colours().selected) << Screen();
         // The bar is on ODD.KLP now, so opening CRC.KLP shows that a double click acts on the row
         // under the pointer.
         kit_.PushMouse(MouseEvent{MouseEvent::Kind::kDoubleClick, RowOf("CRC.KLP"), 10});
       },
       [&] {
         EXPECT_NE(RowOf("CRC.KLP - 16/32"), 0) << Screen();
         Keys({kEsc, kEsc});
       }});
}

// The fixture still starts with 25 rows; the fifty come from the setting the test writes.
class ReaderViewsTallTest : public ReaderViewsTest {};

TEST_F(ReaderViewsTallTest, WithThe43And50LineFontTheViewsTakeFiftyRows) {
  drive_.WriteFile("READER.INI", "43/50=YES\r\nCOLOR=BLUE\r\nSORT=DATE\r\n");
  Run("C:\\KELP", {[&] {
                     SCOPED_TRACE(Screen());
                     EXPECT_EQ(ReaderRows(), 50);
                     // The key line and the line above it move with the height, to rows 50 and 49.
                     EXPECT_NE(Row(50).find("F1 Help"), std::string::npos);
                     EXPECT_NE(Row(49).find("topics"), std::string::npos);
                     EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kBlue));
                     Keys({kEnter});
                   },
                   [&] {
                     EXPECT_NE(RowOf("Sort: DATE"), 0) << Screen();
                     Keys({kEsc, kEsc});
                   }});
  // Run here rather than left to TearDown, so that the settings file is read after the exit
  // routines have finished.
  RunExitRoutines();
  const std::string ini = drive_.ReadFile("READER.INI");
  EXPECT_NE(ini.find("43/50=YES\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COLOR=BLUE\r\n"), std::string::npos) << ini;
  // The file written above had no KELPDIR line, so finding one shows that the reader wrote the
  // file anew.
  EXPECT_NE(ini.find("KELPDIR=C:\\KELP\\\r\n"), std::string::npos) << ini;
}

class ReaderViewsMonochromeTest : public ReaderViewsTest {
 protected:
  ReaderViewsMonochromeTest() : ReaderViewsTest(25, kDisplayVgaMono) {}
};

TEST_F(ReaderViewsMonochromeTest, AScreenWithoutColoursTakesTheMonochromeSet) {
  // Asks for a colour set on purpose: the display's lack of colour must win over the setting.
  drive_.WriteFile("READER.INI", "COLOR=RED\r\n");
  Run("C:\\KELP", {[&] {
        EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kMonochrome));
        // The bar is on CRC.KLP, so this row shows the set's plain colour in slot 0.
        EXPECT_EQ(Attr(RowOf("ODD.KLP"), 5), StoredColourSet(ColourSetId::kMonochrome)[0]);
        Keys({kEsc});
      }});
}

TEST(ReaderArguments, TakeADirectoryAndADay) {
  ReaderArguments a = ParseReaderArguments({"/tmp/x", "--new-since", "1997-08-01"});
  EXPECT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.directory, "/tmp/x");
  EXPECT_EQ(a.new_since, ParseIsoDate("1997-08-01"));
  // The value may also be joined with an equals sign. February 30 has the right form but names no
  // day, so it is refused too.
  a = ParseReaderArguments({"--new-since=1997-02-30"});
  EXPECT_NE(a.error.find("YYYY-MM-DD"), std::string::npos) << a.error;
  // One directory is the limit, and an unknown option is an error rather than a directory name.
  EXPECT_FALSE(ParseReaderArguments({"a", "b"}).error.empty());
  EXPECT_FALSE(ParseReaderArguments({"--bogus"}).error.empty());
  EXPECT_TRUE(ParseReaderArguments({"--help"}).help);
  // Both the directory and the day may be left out.
  EXPECT_TRUE(ParseReaderArguments({}).error.empty());
}

}  // namespace
}  // namespace kelp::testing
