/*
 * Checks how settings travel from the lines of READER.INI into the shared settings and the active
 * colour set, and back into the file. The first tests split single lines and need no drive. The
 * others write a file on a temporary drive, read it, and compare what Settings() and
 * ActiveColourSet() then give. Both keep their values from one read to the next, so a test that
 * reads several files calls Reset between them. The rest covers where the file is looked for,
 * where it is written, and input or files that cannot be used.
 */
#include "collection/reader_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collection/collection_fixture.h"
#include "services/file_names.h"
#include "support/unprivileged.h"

namespace kelp::testing {
namespace {

struct LineCase {
  const char* line;
  const char* key;
  const char* value;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step.
template <std::size_t N>
void ExpectLines(const LineCase (&cases)[N]) {
  for (const LineCase& c : cases) {
    const SettingsLine l = SplitSettingsLine(c.line);
    EXPECT_EQ(l.key, c.key) << c.line;
    EXPECT_EQ(l.value, c.value) << c.line;
  }
}

TEST(SettingsLineTest, LinesSplitIntoUpperCaseKeyAndUntrimmedValue) {
  // The bracketed parts and the comment go first and the ends of the line are trimmed after that,
  // which is why "C:\KELP ;my collection" leaves no space behind the path. The split is at the
  // first '=', so "A=B=C" gives "A" and "B=C". Blanks beside the '=' stay: "COLOR = BLUE" has the
  // key "COLOR " with a space, which matches no setting. Only the key is put in upper case.
  const LineCase cases[] = {
      {"COLOR=blue", "COLOR", "blue"},
      {"color=BLUE", "COLOR", "BLUE"},
      {"COLOR = BLUE", "COLOR ", " BLUE"},
      {"  TEXTEXT=TXT  ", "TEXTEXT", "TXT"},
      {"SORT=Subject", "SORT", "Subject"},
      {"KELPDIR=C:\\KELP ;my collection", "KELPDIR", "C:\\KELP"},
      {"KELPDIR=C:\\KELP;x", "KELPDIR", "C:\\KELP"},
      {"[Section]", "", ""},
      {"[Colours] COLOR=RED", "COLOR", "RED"},
      {"; a comment", "", ""},
      {"PRINTER=LPT2 [port] trailing", "PRINTER", "LPT2"},
      {"NOEQUALS", "NOEQUALS", ""},
      {"A=B=C", "A", "B=C"},
      {"=VALUE", "", "VALUE"},
      {"", "", ""},
      {"      ", "", ""},
      {"key\t=v\t", "KEY\t", "v"},
  };
  ExpectLines(cases);
}

TEST(SettingsLineTest, ALoneClosingMarkIsDroppedAndTheLineEnds) {
  // In "A]B[C]D" the first mark has no partner and is dropped alone, then "[C]" goes as a pair,
  // which leaves "ABD" as a key without a value.
  const LineCase cases[] = {
      {"COLOR=RED]", "COLOR", "RED"},
      {"]]]COLOR=RED", "COLOR", "RED"},
      {"SORT]=DATE", "SORT", "DATE"},
      // The '{' takes as many characters as the first '}' is far from the
      // start, which leaves the '}' before it alone.
      {"KEY]=[X", "KEY", ""},
      {"A]B[C]D", "ABD", ""},
      {"]", "", ""},
  };
  ExpectLines(cases);
}

TEST(SettingsLineTest, ALineIsCutTo255CharactersFirst) {
  const std::string value(300, 'X');
  const SettingsLine l = SplitSettingsLine("TEXTEXT=" + value);
  EXPECT_EQ(l.key, "TEXTEXT");
  // The key and its '=' take 8 of the 255 characters, so 247 of the 300 remain.
  EXPECT_EQ(l.value.size(), 255u - 8u);
  // A comment mark beyond the cut is never seen.
  const SettingsLine m = SplitSettingsLine(std::string(250, ' ') + "A=1234567;x");
  EXPECT_EQ(m.key, "A");
  // The cut keeps the 250 spaces and "A=123", and only then are the spaces trimmed. Trimming first
  // would have given "1234567".
  EXPECT_EQ(m.value, "123");
}

TEST(ProgramPathTest, OnlyAnUpperCaseReadAnywhereSelectsTheSettingsFile) {
  EXPECT_TRUE(UsesReaderSettingsFile("C:\\KELP\\READER.EXE"));
  // The whole path is searched, so the directory READY is enough although the program has another
  // name.
  EXPECT_TRUE(UsesReaderSettingsFile("C:\\READY\\KELPUPD.EXE"));
  EXPECT_TRUE(UsesReaderSettingsFile("C:\\BIN\\XREADX"));
  EXPECT_FALSE(UsesReaderSettingsFile("C:\\KELP\\reader.exe"));
  EXPECT_FALSE(UsesReaderSettingsFile("C:\\KELP\\KELP9708.EXE"));
  // The four letters must stand together; a backslash between them breaks the match.
  EXPECT_FALSE(UsesReaderSettingsFile("C:\\REA\\D"));
}

class ReaderSettingsTest : public CollectionTest {
 protected:
  // Writes READER.INI in the current directory and reads it.
  void ReadIni(const std::string& text) {
    drive_.WriteFile("READER.INI", text);
    // No READER.EXE is written here: the program's path is only passed along and need not lead to
    // a file.
    ReadReaderSettings("C:\\READER.EXE");
  }
};

TEST_F(ReaderSettingsTest, ColourNamesInAnyCaseSelectTheirSet) {
  struct Case {
    const char* ini;
    ColourSetId id;
  };
  // Cyan marks a row whose colour was not taken. It differs from the light gray that Reset puts
  // in, so it also shows that the file was found. Of two valid lines the later one wins.
  const Case cases[] = {
      {"COLOR=blue\r\n", ColourSetId::kBlue},
      {"color=BLUE\r\n", ColourSetId::kBlue},
      {"Color=Magenta\n", ColourSetId::kMagenta},
      {"COLOR=LIGHTGRAY\r\n", ColourSetId::kLightGray},
      {"COLOR = BLUE\r\n", ColourSetId::kCyan},  // ignored: the reader's default stays
      {"COLOR=PURPLE\r\n", ColourSetId::kCyan},
      {"COLOR=RED\r\nCOLOR=GREEN\r\n", ColourSetId::kGreen},
      {"[Screen]\r\nCOLOR=RED ; warm\r\n", ColourSetId::kRed},
  };
  for (const Case& c : cases) {
    // Without this a row that expects its colour to be ignored would start from the settings of
    // the row before.
    Reset();
    ReadIni(c.ini);
    EXPECT_EQ(ActiveColourSet(), StoredColourSet(c.id)) << c.ini;
  }
}

TEST_F(ReaderSettingsTest, SortTakesTheFirstLetterAndIgnoresOthers) {
  struct Case {
    const char* ini;
    SortMode sort;
  };
  // The letter counts in either case. An unknown one changes nothing, so DATE followed by "xyz"
  // stays DATE, while an N does set the order back to the number.
  const Case cases[] = {
      {"SORT=Subject\n", SortMode::kSubject},
      {"SORT=from\n", SortMode::kFrom},
      {"SORT=D\n", SortMode::kDate},
      {"SORT=DATE\nSORT=xyz\n", SortMode::kDate},
      {"SORT=xyz\n", SortMode::kNumber},
      {"SORT=\n", SortMode::kNumber},
      {"SORT=DATE\nSORT=N\n", SortMode::kNumber},
  };
  for (const Case& c : cases) {
    Reset();
    ReadIni(c.ini);
    EXPECT_EQ(Settings().sort, c.sort) << c.ini;
  }
}

TEST_F(ReaderSettingsTest, DirectoriesMustExistOrBecomeTheCurrentDirectory) {
  std::filesystem::create_directories(drive_.Host("KELP/FILES"));
  std::filesystem::create_directories(drive_.Host("WORK"));
  ReadIni("KELPDIR=C:\\KELP\\FILES ;my collection\r\nEXTRACTDIR=c:\\work\\\r\n");
  // The path ends before the blank and the comment.
  EXPECT_EQ(Settings().kelp_dir, "C:\\KELP\\FILES");
  // The directory is found whatever its case, and comes back in upper case with its closing
  // backslash kept.
  EXPECT_EQ(Settings().extract_dir, "C:\\WORK\\");
  Reset();
  ReadIni("KELPDIR=C:\\NOWHERE\r\nEXTRACTDIR=\r\n");
  EXPECT_EQ(Settings().kelp_dir, "C:\\");
  EXPECT_EQ(Settings().extract_dir, "C:\\");
  // A file is no directory.
  Reset();
  drive_.WriteFile("KELP/CRT.KLP", "x");
  ReadIni("KELPDIR=C:\\KELP\\CRT.KLP\r\n");
  EXPECT_EQ(Settings().kelp_dir, "C:\\");
}

TEST_F(ReaderSettingsTest, SwitchesAndTextsFollowTheirOwnRules) {
  ReadIni(
      "KELPADDS=false\r\nSHOWSTATS=true\r\nUSEPKUNZIP=YES\r\nTEXTEXT=longextension\r\n"
      "PRINTER=lpt2xx\r\n");
  EXPECT_FALSE(Settings().kelp_adds);
  EXPECT_TRUE(Settings().show_stats);
  // The line asks for YES, yet the setting stays off: this key is not taken from the file.
  EXPECT_FALSE(Settings().use_pkunzip);
  // An extension is cut to 8 characters, and the printer's name below to 4, both in upper case.
  EXPECT_EQ(Settings().text_ext, "LONGEXTE");
  EXPECT_EQ(Settings().printer, "LPT2");
  Reset();
  // A word that is neither yes nor no leaves the switch at its default, which is on for KELPADDS.
  // Empty texts give way to PAS and LPT1, and an unknown key is passed over.
  ReadIni("KELPADDS=MAYBE\r\nSHOWSTATS=NO\r\nTEXTEXT=\r\nPRINTER=\r\nUNKNOWN=1\r\n");
  EXPECT_TRUE(Settings().kelp_adds);
  EXPECT_FALSE(Settings().show_stats);
  EXPECT_EQ(Settings().text_ext, "PAS");
  EXPECT_EQ(Settings().printer, "LPT1");
}

TEST_F(ReaderSettingsTest, DefaultSettingsWriteTheseBytes) {
  // The empty file matters: it gives the writer a place to write to, and it brings in the cyan set
  // that the first line below names.
  ReadIni("");
  WriteReaderSettings();
  // The order of the lines and the CR LF ends are part of what is checked, so a new or moved
  // setting has to be changed here too.
  EXPECT_EQ(drive_.ReadFile("READER.INI"),
            "COLOR=CYAN\r\n"
            "43/50=NO\r\n"
            "SORT=NUMBER\r\n"
            "TEXTEXT=PAS\r\n"
            "EXTRACTDIR=C:\\\r\n"
            "PRINTER=LPT1\r\n"
            "KELPDIR=C:\\\r\n"
            "KELPADDS=YES\r\n"
            "SHOWSTATS=NO\r\n");
}

TEST_F(ReaderSettingsTest, WrittenSettingsReadBackTheSame) {
  std::filesystem::create_directories(drive_.Host("KELP"));
  std::filesystem::create_directories(drive_.Host("OUT"));
  ReadIni(
      "COLOR=MAGENTA\r\nSORT=FROM\r\nTEXTEXT=TXT\r\nEXTRACTDIR=C:\\OUT\r\nPRINTER=LPT3\r\n"
      "KELPDIR=C:\\KELP\r\nKELPADDS=NO\r\nSHOWSTATS=YES\r\n");
  // A copy, since Reset below clears the shared settings.
  const ReaderSettings before = Settings();
  WriteReaderSettings();
  const std::string written = drive_.ReadFile("READER.INI");
  // From here on a value can only come from the file, not from what the first read left behind.
  Reset();
  ReadReaderSettings("C:\\READER.EXE");
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kMagenta));
  EXPECT_EQ(Settings().sort, before.sort);
  EXPECT_EQ(Settings().text_ext, before.text_ext);
  EXPECT_EQ(Settings().printer, before.printer);
  EXPECT_EQ(Settings().kelp_adds, before.kelp_adds);
  EXPECT_EQ(Settings().show_stats, before.show_stats);
  // AddBackslash puts both forms of a directory on one footing, so the check holds with or without
  // a closing backslash.
  EXPECT_EQ(AddBackslash(Settings().kelp_dir), "C:\\KELP\\");
  EXPECT_EQ(AddBackslash(Settings().extract_dir), "C:\\OUT\\");
  WriteReaderSettings();
  // Writing what was read must give the same bytes, or the file would change with each run.
  EXPECT_EQ(drive_.ReadFile("READER.INI"), written);
}

TEST_F(ReaderSettingsTest, MonochromeSetWritesNoColourLine) {
  ReadIni("");
  // Copying puts the set in directly, although the fixture's display is a colour one.
  CopyToActiveColourSet(ColourSetId::kMonochrome);
  // Searching backwards from position 0 can match only at the start, so this asks that the text
  // begin with the 43/50 line, where COLOR would otherwise stand.
  EXPECT_EQ(ReaderSettingsText().rfind("43/50=NO\r\n", 0), 0u);
}

TEST_F(ReaderSettingsTest, FileNextToTheProgramIsFoundAfterTheSearchingLine) {
  drive_.WriteFile("READER/READER.EXE", "MZ");
  drive_.WriteFile("READER/READER.INI", "COLOR=RED\r\n");
  ReadReaderSettings("C:\\READER\\READER.EXE");
  EXPECT_EQ(TextAt(25, 1, 24), "..Searching for KELP .. ");
  EXPECT_EQ(Attr(25, 1), 0x0F);
  // Column 23 holds the last dot of the message, so both ends of the visible text are checked for
  // the same attribute.
  EXPECT_EQ(Attr(25, 23), 0x0F);
  EXPECT_EQ(SettingsPath(), "C:\\READER\\READER.INI");
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kRed));
}

TEST_F(ReaderSettingsTest, NoFileAnywhereProposesKelpDirAndKeepsTheColours) {
  drive_.WriteFile("READER/READER.EXE", "MZ");
  drive_.WriteFile("ARCHIVES/CRT.KLP", "x");
  // KELPDIR is the current directory by then, so no search of the drive runs.
  ReadReaderSettings("C:\\READER\\READER.EXE");
  // With no file at all the colours stay as they were; cyan comes in only when a file was found.
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kLightGray));
  EXPECT_EQ(Settings().kelp_dir, "C:\\");
  EXPECT_EQ(Settings().extract_dir, "C:\\");
  Reset();
  // Takes the place of the empty KELP from the fixture until the end of this test.
  ScopedEnv kelp("KELP", "C:\\ARCHIVES");
  ReadReaderSettings("C:\\READER\\READER.EXE");
  // The directory proposed from the variable gets a closing backslash.
  EXPECT_EQ(Settings().kelp_dir, "C:\\ARCHIVES\\");
  EXPECT_EQ(Settings().printer, "LPT1");
}

TEST_F(ReaderSettingsTest, WritingWithoutAFileGoesNextToTheReaderProgram) {
  drive_.WriteFile("TOOLS/READER.EXE", "MZ");
  // A bare name without a directory is the state in which no settings file has been found.
  SettingsPath() = "READER.INI";
  // TOOLS is not the current directory and PATH is empty, so the reader program has to be looked
  // for on the drive.
  WriteReaderSettings();
  // The path is updated as well, so later writes go to the same file.
  EXPECT_EQ(SettingsPath(), "C:\\TOOLS\\READER.INI");
  EXPECT_EQ(drive_.ReadFile("TOOLS/READER.INI"), ReaderSettingsText());
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("READER.INI")));
}

TEST_F(ReaderSettingsTest, AnUnwritableFileIsLeftSilently) {
  // The directory does not exist, so the write there fails and the place beside the reader program
  // is tried.
  SettingsPath() = "C:\\MISSING\\READER.INI";
  drive_.WriteFile("READER.EXE", "MZ");
  WriteReaderSettings();
  EXPECT_TRUE(std::filesystem::exists(drive_.Host("READER.INI")));  // next to READER.EXE
  std::filesystem::remove(drive_.Host("READER.INI"));
  // With the program gone too, the second half has no other place to turn to.
  std::filesystem::remove(drive_.Host("READER.EXE"));
  drive_.WriteFile("RO/READER.INI", "COLOR=RED\r\n");
  SettingsPath() = "C:\\RO\\READER.INI";
  std::filesystem::permissions(drive_.Host("RO/READER.INI"), std::filesystem::perms::owner_read);
  // Permission bits do not hold back a privileged user, so the write runs without privileges.
  // Otherwise the test would depend on who runs it.
  const StatusCode code = RunWithoutPrivileges(drive_.root(), [] {
    WriteReaderSettings();
    return StatusCode{0};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(drive_.ReadFile("RO/READER.INI"), "COLOR=RED\r\n");
}

// The settings file is put in place as a file of its own: a link under its
// name is replaced, and the file it leads to is left as it was; without a
// settings file and without a reader program anywhere nothing is written.
TEST_F(ReaderSettingsTest, WritingReplacesALinkAndWritesNothingWithoutAPlace) {
  ReadIni("");
  // The name must be free, since a link cannot be created over an existing file.
  std::filesystem::remove(drive_.Host("READER.INI"));
  drive_.WriteFile("OTHER/VICTIM.TXT", "not settings");
  std::filesystem::create_symlink(drive_.Host("OTHER/VICTIM.TXT"), drive_.Host("READER.INI"));
  SettingsPath() = "C:\\READER.INI";
  WriteReaderSettings();
  // Writing through the link would have changed this file.
  EXPECT_EQ(drive_.ReadFile("OTHER/VICTIM.TXT"), "not settings");
  EXPECT_FALSE(std::filesystem::is_symlink(drive_.Host("READER.INI")));
  EXPECT_EQ(drive_.ReadFile("READER.INI"), ReaderSettingsText());
  std::filesystem::remove(drive_.Host("READER.INI"));
  SettingsPath() = "READER.INI";
  WriteReaderSettings();
  std::vector<std::string> written;
  // The whole drive is searched, for temporary files as well, so a write given up halfway would
  // show.
  for (const auto& e : std::filesystem::recursive_directory_iterator(drive_.root()))
    if (e.path().extension() == ".INI" || e.path().extension() == ".TMP")
      written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
}

TEST_F(ReaderSettingsTest, BadFilesKeepTheDefaultsAndNeverHang) {
  struct Case {
    const char* name;
    std::string ini;
    ColourSetId colour;
  };
  // The length of 12 is given because the literal would otherwise end at its NUL.
  const std::string nul_line = std::string("COL\0OR=RED\r\n", 12);
  // Each row ends in a set that tells how far the reading got. The 200000 letters are cut to 255,
  // so the COLOR behind them is lost, while a line that is too long does not harm the next one. A
  // bare CR ends no line, so the value there is "BLUE", a CR and "COLOR=RED", which names no set.
  // Nothing after the end of file mark is read, so BLUE does not replace RED.
  const Case cases[] = {
      {"binary", std::string("\x00\xff\xfe]]\x1b[;;}{\r\r\n\x01=\x02", 18), ColourSetId::kCyan},
      {"NUL in a key", nul_line, ColourSetId::kCyan},
      {"NUL in a value", std::string("COLOR=R\0ED\r\nCOLOR=R\0\r\n", 22), ColourSetId::kCyan},
      // Trimming takes every control character from the line's end.
      {"NUL at a line end", std::string("COLOR=BLUE\0\r\n", 14), ColourSetId::kBlue},
      {"no line end", std::string(200000, 'A') + "COLOR=RED", ColourSetId::kCyan},
      {"long line then a good one", std::string(300, ']') + "\r\nCOLOR=RED\r\n", ColourSetId::kRed},
      {"good line padded past 255", "COLOR=RED" + std::string(400, ' ') + "\r\n",
       ColourSetId::kRed},
      {"bare CR line ends", "COLOR=BLUE\rCOLOR=RED\r\n", ColourSetId::kCyan},
      {"end of file mark",
       "COLOR=RED\r\n\x1a"
       "COLOR=BLUE\r\n",
       ColourSetId::kRed},
      {"last line without end", "SORT=D\r\nCOLOR=GREEN", ColourSetId::kGreen},
  };
  for (const Case& c : cases) {
    Reset();
    ReadIni(c.ini);
    EXPECT_EQ(ActiveColourSet(), StoredColourSet(c.colour)) << c.name;
    // None of the files sets TEXTEXT, so anything but PAS would come from misread bytes.
    EXPECT_EQ(Settings().text_ext, "PAS") << c.name;
  }
}

TEST_F(ReaderSettingsTest, AnUnreadableFileKeepsTheDefaults) {
  drive_.WriteFile("READER.INI", "COLOR=RED\r\nSORT=DATE\r\n");
  std::filesystem::permissions(drive_.Host("READER.INI"), std::filesystem::perms::none);
  const StatusCode code = RunWithoutPrivileges(drive_.root(), [] {
    ReadReaderSettings("C:\\READER.EXE");
    // Cyan and not light gray: the file counts as found, but neither its RED nor its DATE gets
    // through.
    const bool ok = ActiveColourSet() == StoredColourSet(ColourSetId::kCyan) &&
                    Settings().sort == SortMode::kNumber && Settings().kelp_dir == "C:\\";
    return static_cast<StatusCode>(ok ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ReaderSettingsTest, FortyThreeFiftyAsksForTheTallScreenOnEgaOrBetter) {
  ReadIni("43/50=yes\r\n");
  // The fixture's display is VGA colour, where the tall screen has 50 lines.
  EXPECT_EQ(kit_.Rows(), 50);
  EXPECT_NE(ReaderSettingsText().find("43/50=YES\r\n"), std::string::npos);
}

class CgaSettingsTest : public CollectionTest {
 protected:
  // The display class goes to the base constructor because the kit is set up there, before any
  // test body runs.
  CgaSettingsTest() : CollectionTest(25, kDisplayCga) {}
};

TEST_F(CgaSettingsTest, FortyThreeFiftyIsIgnoredBelowEga) {
  drive_.WriteFile("READER.INI", "43/50=TRUE\r\n");
  ReadReaderSettings("C:\\READER.EXE");
  EXPECT_EQ(kit_.Rows(), 25);
  // The setting written back follows the screen that was reached, not the TRUE in the file.
  EXPECT_NE(ReaderSettingsText().find("43/50=NO\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kelp::testing
