// kelp-archive build-update, and the read commands on the update program it
// writes, run as separate processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "archive/snippet_key.h"
#include "tools/tool_runner.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

const fs::path kTool = testing::ToolProgram();
// Stands in for the update program: it prints its own file, image size and file size.
const fs::path kProbe = KELP_BINARY_DIR "/tests/driver/program_file_probe";

// Reads by absolute host path, which suits kProbe because it lies outside the test's drive. Binary
// mode keeps every byte, so the result can be compared with a built program. A file that cannot be
// opened reads as an empty string, not as an error.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of entry 1 of Payload(). Other tests pass it to Entry() again to get the same key, so
// they must share this one constant and not a copy of it.
constexpr const char* kCrcText = "program crc; begin writeln('crc crc crc crc'); end.";

// gtest builds a new fixture object for each test, so every test starts on an empty drive and can
// reuse names such as payload.ddd and update without seeing what another test left there.
class BuildUpdate : public ::testing::Test {
 protected:
  RunResult Run(const fs::path& program, const std::vector<std::string>& args) {
    return testing::RunProgram(drive_, program.string(), args);
  }
  RunResult Tool(const std::vector<std::string>& args) { return Run(kTool, args); }
  std::string Path(const std::string& relative) { return drive_.Host(relative).string(); }
  // Opening the file for output truncates it, so a test can write payload.ddd again and again and
  // the tool sees only the latest bytes.
  void Write(const std::string& relative, const Bytes& bytes) {
    drive_.WriteFile(relative, ToString(bytes));
  }
  // Makes an entry that build-update accepts if its topic and text are acceptable. The key is
  // computed over the stored data, line end and Ctrl-Z included, and not over the name or topic:
  // equal texts get equal keys under different names. Tests that need a wrong key overwrite
  // entry_key afterwards.
  static EntrySpec Entry(const std::string& name, const std::string& topic, const std::string& text) {
    EntrySpec e;
    e.name = name;
    e.topic = topic;
    e.subject = "Subject of " + name;
    e.data = ToBytes(text + "\r\n\x1a");
    e.entry_key = SnippetKey(ToString(e.data));
    return e;
  }
  // Two entries for two topics.
  static ArchiveBuilder Payload() {
    // The builder is returned unfinished so that a test can add one more entry before Finish().
    // That entry is then the third, which is why the expected messages speak of entry 3
    // (0003.PAS).
    ArchiveBuilder b;
    b.Add(Entry("0001.PAS", "CRC.KLP", kCrcText));
    b.Add(Entry("0002.PAS", "STRINGS.KLP", "unit strs; interface implementation end."));
    return b;
  }

  testing::TempDrive drive_;
};

// Follows one payload all the way: built into a program, compared byte for byte, found by the
// program itself when it runs, and read back through list, test and print.
TEST_F(BuildUpdate, WritesTheProgramImageWithThePayloadBehindItExecutable) {
  ArchiveBuilder b = Payload();
  const Bytes payload = b.Finish("KELP FILES AFTER : 05/31/97");
  Write("payload.ddd", payload);
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("2 payload entries"), std::string::npos) << r.out;

  const std::string program = ReadHost(kProbe);
  // Both parts must stand unchanged and with nothing between them, since the program finds the
  // payload by the end of its own image.
  EXPECT_EQ(drive_.ReadFile("update"), program + ToString(payload));
  EXPECT_NE(fs::status(Path("update")).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The output goes to the top directory of the drive, so looking there without descending is
  // enough to find a temporary file, recognised by the )X( in its name.
  for (const auto& f : fs::directory_iterator(drive_.root())) {
    EXPECT_EQ(f.path().string().find(")X("), std::string::npos) << "partial file left";
  }

  // The built program finds its image end exactly where the payload begins.
  RunResult self = Run(Path("update"), {});
  ASSERT_EQ(self.exit_code, 0) << self.err;
  // The probe prints the image size and the file size on lines of their own. The line breaks
  // around the numbers make them match as whole lines: an image of 1000 bytes with a payload of
  // 200 must give 1000 and then 1200, and 11000 would not pass for 1000.
  EXPECT_NE(self.out.find("\n" + std::to_string(program.size()) + "\n" +
                          std::to_string(program.size() + payload.size()) + "\n"),
            std::string::npos)
      << self.out;

  // The read commands see the payload inside the program.
  RunResult list = Tool({"list", Path("update")});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("KELP FILES AFTER : 05/31/97"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Entries: 2"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("STRINGS.KLP"), std::string::npos) << list.out;
  RunResult test = Tool({"test", Path("update")});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_NE(test.out.find("OK, 2 entries"), std::string::npos) << test.out;
  RunResult print = Tool({"print", Path("update"), "0002.PAS"});
  // Print must give the stored data whole, with its line end and Ctrl-Z and no heading or extra
  // line, hence the comparison for equality where the other commands are only searched.
  EXPECT_EQ(print.out, "unit strs; interface implementation end.\r\n\x1a");
}

// Building from a program that already carries a payload must cut it at the end of its image
// first. Otherwise payloads would pile up, and the image end would still lead to the old one.
TEST_F(BuildUpdate, ABuiltUpdateAsTheProgramHasItsPayloadReplaced) {
  Write("first.ddd", Payload().Finish());
  ArchiveBuilder other;
  other.Add(Entry("0001.PAS", "MATH.KLP", "program sqr; begin writeln(sqr(12)); end."));
  const Bytes second = other.Finish("SECOND");
  Write("second.ddd", second);
  ASSERT_EQ(Tool({"build-update", Path("first.ddd"), Path("one"), "--program", kProbe}).exit_code, 0);
  // OUT may also be the program it is built from.
  RunResult r = Tool({"build-update", Path("second.ddd"), Path("one"), "--program", Path("one")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The expected image is the bare probe, not the former content of one. With an image of 1000
  // bytes, a first payload of 200 and a second of 150, the result has 1150 bytes, not 1350.
  EXPECT_EQ(drive_.ReadFile("one"), ReadHost(kProbe) + ToString(second));
  RunResult list = Tool({"list", Path("one")});
  EXPECT_NE(list.out.find("Entries: 1"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("MATH.KLP"), std::string::npos) << list.out;
}

TEST_F(BuildUpdate, TheDefaultProgramIsTheKelpUpdateBesideTheTool) {
  // The tool is copied into a directory of its own so that the test decides what stands beside it;
  // next to kTool the outcome would depend on what the build put there.
  fs::create_directory(Path("bin"));
  fs::copy_file(kTool, Path("bin/kelp-archive"));
  Write("payload.ddd", Payload().Finish());
  RunResult missing = Run(Path("bin/kelp-archive"), {"build-update", Path("payload.ddd"), Path("u")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no kelp-update beside the tool"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(Path("u")));

  // The same command is run again with only this file added, so the sibling program alone accounts
  // for the change from failure to success.
  fs::copy_file(kProbe, Path("bin/kelp-update"));
  RunResult r = Run(Path("bin/kelp-archive"), {"build-update", Path("payload.ddd"), Path("u")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(Path("u")), fs::file_size(kProbe) + fs::file_size(Path("payload.ddd")));
}

// Each payload here has one thing wrong, and the message must name it. The exit code is 1, for
// input that was refused, as against 2 for a command line that is wrong in itself.
TEST_F(BuildUpdate, RefusesAPayloadTheUpdateCouldNotInstallAndWritesNothing) {
  ArchiveBuilder good = Payload();
  const Bytes intact = good.Finish();
  // Adds the topic under test to two sound entries, so that nothing but the third entry's topic
  // can cause the refusal.
  auto with_topic = [](const std::string& topic) {
    ArchiveBuilder b = Payload();
    b.Add(Entry("0003.PAS", topic, "program evil; begin end."));
    return b.Finish();
  };
  auto with_entry = [](const EntrySpec& e) {
    ArchiveBuilder b = Payload();
    b.Add(e);
    return b.Finish();
  };
  EntrySpec zero_key = Entry("0003.PAS", "MATH.KLP", "program zero; begin end.");
  zero_key.entry_key = 0;
  // A second entry of CRC.KLP under the key of 0001.PAS, another text.
  EntrySpec shared_key = Entry("0003.PAS", "CRC.KLP", "program other; begin end.");
  // Only the key is made equal; the texts differ. The clash must therefore be found by topic and
  // key, without the contents being compared.
  shared_key.entry_key = Entry("0001.PAS", "CRC.KLP", kCrcText).entry_key;
  // This Ctrl-Z stands before the end mark that Entry() adds, so it is not the last byte of the
  // text. The space after \x1a also ends the escape; a hexadecimal digit there would be read as
  // part of it.
  EntrySpec ctrl_z = Entry("0003.PAS", "MATH.KLP", "program z; { \x1a } begin end.");
  Bytes bad_crc = intact;
  // entries() counts from 0 and the messages from 1, so index 1 is entry 2. The flipped bit lies
  // in that entry's packed data, and its header stays intact, so the damage shows as a bad CRC of
  // the data.
  bad_crc[good.entries()[1].data_offset + 2] ^= 0x01;
  Bytes trailing = intact;
  trailing.push_back('x');
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no entries", ArchiveBuilder().Finish(), "the payload holds no entries"},
      {"parent directory topic", with_topic(".."), "'..' is made of dots and spaces only"},
      {"empty topic", with_topic(""), "its topic file '' is empty"},
      {"topic with a backslash", with_topic("..\\CRC.KLP"), "is not a plain file name"},
      {"topic with a slash", with_topic("x/CRC.KLP"), "is not a plain file name"},
      {"topic with a drive", with_topic("C:CRC.KLP"), "is not a plain file name"},
      {"topic of a space and dots", with_topic(" .."), "' ..' is made of dots and spaces only"},
      {"topic of dots and a space", with_topic(".. "), "is made of dots and spaces only"},
      {"topic of spaces", with_topic("   "), "is made of dots and spaces only"},
      {"topic without an extension", with_topic("SORTING"), "'SORTING' has no extension"},
      {"zero key", with_entry(zero_key), "entry 3 (0003.PAS): its key is 00000000"},
      {"two entries of a topic with one key", with_entry(shared_key),
       "entry 3 (0003.PAS): its key is that of entry 1 (0001.PAS) of CRC.KLP"},
      {"a Ctrl-Z inside a text", with_entry(ctrl_z),
       "entry 3 (0003.PAS): its text holds a Ctrl-Z"},
      {"damaged data", bad_crc, "entry 2 (0002.PAS): Bad CRC"},
      {"cut off", Bytes(intact.begin(), intact.begin() + good.entries()[1].data_offset + 4),
       "entry 2"},
      {"no archive header", good.Finish("T", false), "archive header"},
      {"bytes behind the archive header", trailing, "archive header"},
  };
  // No round may leave an update file behind. The file is not removed between rounds, so one
  // written by mistake would also fail the rounds after it.
  for (const Case& c : cases) {
    Write("payload.ddd", c.bytes);
    RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("update"))) << c.what;
  }
  ArchiveBuilder led;
  // Eight bytes stand before an otherwise sound archive, so the refusal can only be about them.
  led.Leading(ToBytes("SFX stub"));
  led.Add(Entry("0001.PAS", "CRC.KLP", "program x; begin end."));
  Write("payload.ddd", led.Finish());
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("bytes stand before the first entry"), std::string::npos) << r.err;

  // The sound payload is put back so that the remaining refusals come from the program, the
  // missing payload file or the missing argument.
  Write("payload.ddd", intact);
  drive_.WriteFile("notes.txt", "not a program\n");
  r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", Path("notes.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not a program file"), std::string::npos) << r.err;
  r = Tool({"build-update", Path("missing.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(Path("update")));
  EXPECT_EQ(Tool({"build-update", Path("payload.ddd")}).exit_code, 2);  // OUT missing
}

TEST_F(BuildUpdate, RefusesATextTooLongForTheRunsTextBlockNamingTheEntry) {
  // The run's text block is 64000 bytes: a text and its end mark must fit it.
  struct Case {
    const char* what;
    std::size_t size;
    bool marked;  // the text's last byte is its own Ctrl-Z
    bool accepted;
  };
  // The cases stand on both sides of the limit. 63999 bytes and an added mark make 64000 and fit;
  // 64000 bytes with their own mark need nothing more and fit; 64000 without a mark would need
  // 64001 and are refused.
  const Case cases[] = {
      {"63999 bytes, the end mark added by the run", 63999, false, true},
      {"64000 bytes ending in their end mark", 64000, true, true},
      {"64000 bytes without an end mark", 64000, false, false},
      {"64001 bytes ending in their end mark", 64001, true, false},
      {"100000 bytes", 100000, false, false},
  };
  for (const Case& c : cases) {
    EntrySpec big;
    big.name = "0003.PAS";
    big.topic = "MATH.KLP";
    // Fills the text with lines of 62 letters, a carriage return and a line feed. There is no
    // Ctrl-Z in the filling, so a refusal cannot come from the rule against one inside a text.
    for (std::size_t i = 0; big.data.size() < c.size; ++i)
      big.data.push_back(i % 64 == 62 ? '\r' : i % 64 == 63 ? '\n' : static_cast<std::uint8_t>('a' + i % 26));
    // Overwrites the last byte instead of adding one, which keeps the size exactly at c.size. The
    // key has to be computed after this, since it covers the final bytes.
    big.data.back() = c.marked ? 0x1A : 'z';
    big.entry_key = SnippetKey(ToString(big.data));
    ArchiveBuilder b = Payload();
    b.Add(big);
    Write("payload.ddd", b.Finish());
    // An accepted case leaves its output behind, and the next refused case would take that for a
    // file of its own. Removing a file that does not exist is no error.
    fs::remove(Path("update"));
    RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
      EXPECT_TRUE(fs::exists(Path("update"))) << c.what;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find("entry 3 (0003.PAS): its text of " + std::to_string(c.size) +
                         " bytes is too long to install"),
              std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("update"))) << c.what;
  }
}

// These refusals end with exit code 2, including those that can only be found by comparing an
// option with the payload or the topic table.
TEST_F(BuildUpdate, OptionsTheUpdateCouldNotHonourAreUsageErrorsNamingTheOptionAndWriteNothing) {
  Write("payload.ddd", Payload().Finish());
  // The key of entry 1 as eight hexadecimal digits, computed and not written out, so that it still
  // matches the payload if kCrcText changes.
  const std::string crc_key = [] {
    char key[16];
    std::snprintf(key, sizeof key, "%08X", Entry("0001.PAS", "CRC.KLP", kCrcText).entry_key);
    return std::string(key);
  }();
  std::vector<std::string> rows21;
  // The numbers are read as hexadecimal, but 1 to 21 still give 21 different keys. No row counts
  // as given twice, and the row limit is what stops the last one, DOS.KLP:21.
  for (int i = 1; i <= 21; ++i) {
    rows21.push_back("--remove");
    rows21.push_back("DOS.KLP:" + std::to_string(i));
  }
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* message;  // a piece of the message, which names the option
  };
  // Lengths are set just over their limits where there is one: the month has 16 characters
  // counting both spaces, the name 9, the key 9 digits. Several rows and topics are in lower case
  // to show that case does not hide a duplicate or a clash with the payload.
  const std::vector<Case> cases = {
      {"a month of 16 characters", {"--month", "September,  2027"}, "--month 'September,  2027': 16 characters"},
      {"an empty month", {"--month", ""}, "--month"},
      {"a month with a mark", {"--month", "~May~"}, "--month '~May~'"},
      {"a month code page 437 cannot hold", {"--month", "\u65e5\u672c"}, "--month"},
      {"a name of 9", {"--name", "KELP27011"}, "--name 'KELP27011': 9 characters"},
      {"a name with an extension", {"--name", "KELP.DDD"}, "--name 'KELP.DDD'"},
      {"a name leading out", {"--name", "../X"}, "--name '../X'"},
      {"a device name", {"--name", "nul"}, "--name 'nul': it is the name of a DOS device"},
      {"a name outside ASCII", {"--name", "K\u00c9LP"}, "--name 'K\u00c9LP': it holds a character that"},
      {"a row without a key", {"--remove", "DOS.KLP"}, "--remove 'DOS.KLP': give TOPIC:KEY"},
      {"a key not hexadecimal", {"--remove", "DOS.KLP:12G4"}, "--remove 'DOS.KLP:12G4'"},
      {"a key of 9 digits", {"--remove", "DOS.KLP:123456789"}, "--remove 'DOS.KLP:123456789'"},
      {"a key of 0", {"--remove", "DOS.KLP:0"}, "--remove 'DOS.KLP:0': the key 00000000"},
      {"a topic without extension", {"--remove", "DOS:1234"}, "--remove 'DOS:1234': the topic file 'DOS' has no extension"},
      {"a topic in another directory", {"--remove", "..\\DOS.KLP:1234"}, "is not a plain file name"},
      {"a topic named by a wildcard", {"--remove", "*.KLP:1234"}, "--remove '*.KLP:1234'"},
      {"a row given twice", {"--remove", "DOS.KLP:1234", "--remove", "dos.klp:1234"}, "given twice"},
      {"none with a row", {"--remove", "none", "--remove", "DOS.KLP:1234"}, "--remove 'none'"},
      {"a row the payload installs again", {"--remove", "crc.klp:" + crc_key},
       "entry 1 (0001.PAS) of the payload has that key"},
      {"a title without its topic", {"--title", "NEW ROUTINES"}, "--title 'NEW ROUTINES': give TOPIC=TITLE"},
      {"a title of 66", {"--title", "STRINGS.KLP=" + std::string(66, 'T')}, "the title has 66 characters"},
      {"an empty title", {"--title", "NEW.KLP="}, "the title is empty"},
      {"a title for a topic without entries", {"--title", "NEW.KLP=NEW ROUTINES"},
       "no payload entry belongs to NEW.KLP"},
      {"a title for a topic the table titles", {"--title", "CRC.KLP=MY CRC"},
       "the topic table titles CRC.KLP \"16/32 BIT CRC ROUTINES\" already"},
  };
  std::vector<Case> all = cases;
  all.push_back({"21 rows", rows21, "--remove 'DOS.KLP:21': more than 20 rows"});
  for (const Case& c : all) {
    std::vector<std::string> args = {"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    EXPECT_EQ(r.exit_code, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("update"))) << c.what;
  }
}

// The probe runs as a program but has no place to store options. Well-formed options must then
// fail with exit code 1 and not be dropped silently, while a build without options still succeeds.
TEST_F(BuildUpdate, AProgramWithoutTheUpdateRecordTakesNoOptionsButStillTheirAbsence) {
  Write("payload.ddd", Payload().Finish());
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--month", "May, 2027"}, {"--name", "KELP2705"},
                                             {"--remove", "none"}, {"--title", "CRC.KLP=X"}}) {
    std::vector<std::string> args = {"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = Tool(args);
    // CRC.KLP already has a title in the topic table, so this value is refused as a usage error
    // before the program's lack of a record matters.
    if (options[0] == "--title") {
      EXPECT_EQ(r.exit_code, 2) << r.err;  // checked against the payload first
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << options[0];
    EXPECT_NE(r.err.find("the program has no record for an update's month"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("update"))) << options[0];
  }
  RunResult plain = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
}

// The counterpart of the shared key case above: a key has to be unique within its topic only, so
// the same text may be installed under both CRC.KLP and MATH.KLP.
TEST_F(BuildUpdate, OneKeyUnderTwoTopicsIsNoClash) {
  ArchiveBuilder b = Payload();
  // The text and so the key of 0001.PAS of CRC.KLP.
  b.Add(Entry("0003.PAS", "MATH.KLP", kCrcText));
  Write("payload.ddd", b.Finish());
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("update")));
}

// The probe ends where its image ends. List must report that as a failure of its own and not show
// an archive with no entries.
TEST_F(BuildUpdate, AProgramWithNothingAppendedHasNoPayloadToList) {
  RunResult r = Tool({"list", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no payload appended"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelp
