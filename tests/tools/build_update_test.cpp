// kelp-archive build-update, and the read commands on the update program it
// writes, run as separate processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "archive/snippet_key.h"
#include "archive/tool_runner.h"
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

// Runs the archive tool and the programs it builds as child processes, and judges them by exit
// code, printed text and the bytes left on disk. A test makes a payload in memory with an
// ArchiveBuilder, writes it to the fixture's temporary drive, has build-update join it to a
// program file and then inspects the result. The probe serves as that program file, so its bytes
// are the image expected in front of the payload. Files made by one step are often the input of
// the next, so the order of steps within a test matters.
const fs::path kTool = testing::ToolProgram();
// Stands in for the update program: it prints its own file, image size and file size.
const fs::path kProbe = KELP_BINARY_DIR "/tests/driver/program_file_probe";

// Takes a full host path, unlike the drive's ReadFile, because the probe lies outside the
// temporary drive. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Shared by several tests because the key is computed from the text: entries made from this same
// text get the same key.
constexpr const char* kCrcText = "program crc; begin writeln('crc crc crc crc'); end.";

class BuildUpdate : public ::testing::Test {
 protected:
  // The program is a parameter because the tests also start a copy of the tool and the update
  // program just built.
  RunResult Run(const fs::path& program, const std::vector<std::string>& args) {
    return testing::RunProgram(drive_, program.string(), args);
  }
  RunResult Tool(const std::vector<std::string>& args) { return Run(kTool, args); }
  std::string Path(const std::string& relative) { return drive_.Host(relative).string(); }
  // Replaces a file of the same name, which lets a test write payload.ddd again and again.
  void Write(const std::string& relative, const Bytes& bytes) {
    drive_.WriteFile(relative, ToString(bytes));
  }
  // Makes an entry whose key fits its data. The line end and Ctrl-Z are added before the key is
  // computed, so a 10-character text gives 13 bytes and the key covers all 13. A test that wants a
  // wrong key must set entry_key afterwards.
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
    // The builder is returned unfinished so that a caller can add a third entry or choose the
    // title before calling Finish.
    ArchiveBuilder b;
    b.Add(Entry("0001.PAS", "CRC.KLP", kCrcText));
    b.Add(Entry("0002.PAS", "STRINGS.KLP", "unit strs; interface implementation end."));
    return b;
  }

  testing::TempDrive drive_;
};

// Follows one built program through its whole use: its bytes, its execute permission, its own view
// of where the image ends, and the read commands on it.
TEST_F(BuildUpdate, WritesTheProgramImageWithThePayloadBehindItExecutable) {
  ArchiveBuilder b = Payload();
  const Bytes payload = b.Finish("KELP FILES AFTER : 05/31/97");
  Write("payload.ddd", payload);
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("2 payload entries"), std::string::npos) << r.out;

  const std::string program = ReadHost(kProbe);
  // Compares the whole file, so a single byte of padding between image and payload, or behind the
  // payload, would fail.
  EXPECT_EQ(drive_.ReadFile("update"), program + ToString(payload));
  EXPECT_NE(fs::status(Path("update")).permissions() & fs::perms::owner_exec, fs::perms::none);
  for (const auto& f : fs::directory_iterator(drive_.root())) {
    EXPECT_EQ(f.path().string().find(")X("), std::string::npos) << "partial file left";
  }

  // The built program finds its image end exactly where the payload begins.
  RunResult self = Run(Path("update"), {});
  ASSERT_EQ(self.exit_code, 0) << self.err;
  // The line breaks around the numbers keep a longer number with the same last digits from
  // matching. For an image of 1000 bytes and a payload of 200, the text looked for is 1000 and
  // 1200, each on a line of its own.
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
  // Without --text the entry comes out as stored, so the CR LF and the closing Ctrl-Z belong to
  // the expected output.
  EXPECT_EQ(print.out, "unit strs; interface implementation end.\r\n\x1a");
}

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
  // Shows replacement rather than a second append. With a probe of 1000 bytes and payloads of 300
  // and 150, the file must have 1150 bytes, not 1450.
  EXPECT_EQ(drive_.ReadFile("one"), ReadHost(kProbe) + ToString(second));
  RunResult list = Tool({"list", Path("one")});
  EXPECT_NE(list.out.find("Entries: 1"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("MATH.KLP"), std::string::npos) << list.out;
}

TEST_F(BuildUpdate, TheDefaultProgramIsTheKelpUpdateBesideTheTool) {
  fs::create_directory(Path("bin"));
  // The tool is copied into a directory of the test's own, so that the test decides whether a
  // kelp-update stands beside it.
  fs::copy_file(kTool, Path("bin/kelp-archive"));
  Write("payload.ddd", Payload().Finish());
  // This run must come before the probe is copied in as kelp-update, since it checks the refusal
  // when that file is absent.
  RunResult missing = Run(Path("bin/kelp-archive"), {"build-update", Path("payload.ddd"), Path("u")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no kelp-update beside the tool"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(Path("u")));

  fs::copy_file(kProbe, Path("bin/kelp-update"));
  RunResult r = Run(Path("bin/kelp-archive"), {"build-update", Path("payload.ddd"), Path("u")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the sizes are compared here; the probe's size plus the payload's leaves no room for
  // anything else.
  EXPECT_EQ(fs::file_size(Path("u")), fs::file_size(kProbe) + fs::file_size(Path("payload.ddd")));
}

// Feeds build-update one faulty input after another. Each must end with exit code 1 and a message
// naming the fault, and must leave no output file.
TEST_F(BuildUpdate, RefusesAPayloadTheUpdateCouldNotInstallAndWritesNothing) {
  // The builder is kept beside its finished bytes because the damaged and cut-off cases need its
  // entry offsets.
  ArchiveBuilder good = Payload();
  const Bytes intact = good.Finish();
  // Starts from a new two-entry payload on each call, so the entry added is the third, which is
  // why the messages speak of entry 3.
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
  // Overwrites the key that Entry computed. Making 0001.PAS again from the same text yields its
  // key without writing the number out.
  shared_key.entry_key = Entry("0001.PAS", "CRC.KLP", kCrcText).entry_key;
  // The space behind the escape ends it; a hexadecimal digit there would be taken as part of the
  // character. Entry adds the usual closing Ctrl-Z as well, so the fault is the one in the middle.
  EntrySpec ctrl_z = Entry("0003.PAS", "MATH.KLP", "program z; { \x1a } begin end.");
  Bytes bad_crc = intact;
  // Flips one bit in the data of the second entry. Nothing changes length, so the headers stay
  // where they were and the check of the data has to find the damage. Index 1 here is entry 2 in
  // the message.
  bad_crc[good.entries()[1].data_offset + 2] ^= 0x01;
  Bytes trailing = intact;
  trailing.push_back('x');
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  // The topic cases vary only the third entry's file name. The cut-off case keeps the file up to
  // four bytes past the start of the second entry's data, so its header is whole and its data is
  // not.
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
  // The cases share one output name and nothing deletes it between runs, so a file wrongly written
  // by one case would make the later ones fail too.
  for (const Case& c : cases) {
    Write("payload.ddd", c.bytes);
    RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("update"))) << c.what;
  }
  ArchiveBuilder led;
  led.Leading(ToBytes("SFX stub"));
  led.Add(Entry("0001.PAS", "CRC.KLP", "program x; begin end."));
  Write("payload.ddd", led.Finish());
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("bytes stand before the first entry"), std::string::npos) << r.err;

  // Puts the good payload back, so that the next refusal can only come from the program argument.
  Write("payload.ddd", intact);
  drive_.WriteFile("notes.txt", "not a program\n");
  r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", Path("notes.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not a program file"), std::string::npos) << r.err;
  r = Tool({"build-update", Path("missing.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(Path("update")));
  // Exit code 2 marks a wrong command line, as against 1 for input that was read and refused.
  EXPECT_EQ(Tool({"build-update", Path("payload.ddd")}).exit_code, 2);  // OUT missing
}

// Keys need to differ only within a topic. The same text under CRC.KLP and MATH.KLP gives one key
// twice, and the payload must still be accepted.
TEST_F(BuildUpdate, OneKeyUnderTwoTopicsIsNoClash) {
  ArchiveBuilder b = Payload();
  // The text and so the key of 0001.PAS of CRC.KLP.
  b.Add(Entry("0003.PAS", "MATH.KLP", kCrcText));
  Write("payload.ddd", b.Finish());
  RunResult r = Tool({"build-update", Path("payload.ddd"), Path("update"), "--program", kProbe});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("update")));
}

// The bare probe is a program file with no bytes behind its image, so list has to report that
// instead of an empty archive.
TEST_F(BuildUpdate, AProgramWithNothingAppendedHasNoPayloadToList) {
  RunResult r = Tool({"list", kProbe});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no payload appended"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelp
