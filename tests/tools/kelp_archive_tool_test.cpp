// The read commands of the kelp-archive program, run as a separate process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;

using testing::RunResult;

// Builds small archives in memory, writes them to a temporary drive, runs the program on them as a
// child process, and judges it by its exit code, its output and the files it leaves. Several tests
// start from the same two-entry archive and either keep the builder, to learn at which offset to
// damage a finished copy, or just take its bytes. Exit code 0 stands for success, 1 for a failure
// with an archive or entry, and 2 for a wrong command line. The drive belongs to the fixture, so
// each test starts with a fresh one and its file names cannot clash with those of another test.
class KelpArchiveTool : public ::testing::Test {
 protected:
  // Runs the program with the arguments, in the temporary directory.
  RunResult Run(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  std::string Path(const std::string& relative) { return drive_.Host(relative).string(); }
  void Write(const std::string& relative, const Bytes& bytes) {
    drive_.WriteFile(relative, ToString(bytes));
  }
  // Returns the builder rather than the finished bytes, so that a test can choose the title in
  // Finish and afterwards ask where an entry's header or data lies.
  static ArchiveBuilder Sample() {
    ArchiveBuilder b;
    EntrySpec e;
    e.name = "0001.PAS";
    e.subject = "Table driven CRC";
    e.entry_key = 0x3E0F1C71;
    e.data = ToBytes("program crc;\r\nbegin\r\n  writeln('crc crc crc crc crc');\r\nend.\r\n\x1a");
    b.Add(e);
    // The same spec is filled again, so what is not set here carries over: the second entry has
    // the key 3E0F1C71 too.
    e.name = "0002.PAS";
    e.subject = "Stored entry";
    e.method = '0';
    e.data = ToBytes("unit u; interface implementation end.\r\n\x1a");
    b.Add(e);
    return b;
  }

  testing::TempDrive drive_;
};

TEST_F(KelpArchiveTool, HelpNamesEveryCommand) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* command :
       {"list", "test", "extract", "print", "create", "add", "delete", "title", "build-update"}) {
    // The line break and two spaces in front and the space behind tie the match to the start of a
    // help line, so "add" inside running text or a longer word does not count.
    EXPECT_NE(r.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
  }
  EXPECT_EQ(Run({}).exit_code, 2);
  RunResult bad = Run({"frobnicate"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("unknown command"), std::string::npos);
}

TEST_F(KelpArchiveTool, ListShowsTitleCountAndEveryEntry) {
  ArchiveBuilder b = Sample();
  Write("topic.klp", b.Finish("CRC ROUTINES"));
  RunResult r = Run({"list", Path("topic.klp")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("CRC ROUTINES"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Entries: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0001.PAS"), std::string::npos);
  EXPECT_NE(r.out.find("3E0F1C71"), std::string::npos);
  // Sample sets no time, so this is the builder's default stamp; the extract test below checks the
  // same moment in its packed form.
  EXPECT_NE(r.out.find("1997-08-30 10:09:24"), std::string::npos);
  EXPECT_NE(r.out.find("-kp0-"), std::string::npos);
  EXPECT_NE(r.out.find("Stored entry"), std::string::npos);

  RunResult json = Run({"list", Path("topic.klp"), "--json"});
  EXPECT_EQ(json.exit_code, 0);
  std::size_t objects = 0;
  // Counts the entry objects by their opening text. Searching again from at + 1 steps past the
  // last match; from at itself the loop would find the same one forever.
  for (std::size_t at = json.out.find("{\"name\":"); at != std::string::npos;
       at = json.out.find("{\"name\":", at + 1))
    ++objects;
  EXPECT_EQ(objects, 2u) << json.out;
  EXPECT_NE(json.out.find("\"name\":\"0001.PAS\""), std::string::npos) << json.out;
  // JSON gives the key in decimal: 0x3E0F1C71 is 1041177713.
  EXPECT_NE(json.out.find("\"entry_key\":1041177713"), std::string::npos);
  EXPECT_NE(json.out.find("\"subject\":\"Table driven CRC\""), std::string::npos);
  // The expected size comes from the builder, so the test does not depend on how well the first
  // entry packs.
  EXPECT_NE(json.out.find("\"packed_size\":" + std::to_string(b.entries()[0].packed.size())),
            std::string::npos);
}

TEST_F(KelpArchiveTool, TestNamesTheFirstBadEntry) {
  ArchiveBuilder b = Sample();
  const Bytes good = b.Finish();
  struct Case {
    const char* what;
    std::size_t offset;
    int exit_code;
    const char* message;
  };
  // Offset 0 marks the intact case. Both damaged cases hit the second entry, so the message must
  // count past a good first one. That entry is stored, so its flipped data byte is left for the
  // CRC to find.
  const Case cases[] = {
      {"intact", 0, 0, "OK, 2 entries"},
      {"flipped data byte", b.entries()[1].data_offset + 3, 1,
       "entry 2 (0002.PAS): Bad CRC, file is probably corrupted"},
      {"flipped header byte", b.entries()[1].header_offset + 50, 1,
       "entry 2 (0002.PAS): Bad archive file format"},
  };
  for (const Case& c : cases) {
    // Damage goes into a new copy each time; otherwise the header case would still carry the data
    // damage of the case before.
    Bytes bytes = good;
    if (c.offset != 0) bytes[c.offset] ^= 0x01;
    Write("topic.klp", bytes);
    RunResult r = Run({"test", Path("topic.klp")});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    // Both streams are searched together, so the test does not fix which one carries the verdict.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos)
        << c.what << ": " << r.out << r.err;
  }
}

TEST_F(KelpArchiveTool, ExtractWritesOnlyBareFileNamesInsideTheDirectory) {
  ArchiveBuilder b;
  EntrySpec e;
  // The name is ..\..\EVIL.PAS. A backslash is an ordinary character in a POSIX file name, so the
  // program has to cut at DOS separators itself; the next two names try a drive letter and forward
  // slashes.
  e.name = "..\\..\\EVIL.PAS";
  e.data = ToBytes("first\r\n\x1a");
  b.Add(e);
  e.name = "C:\\X\\EVIL2.PAS";
  e.data = ToBytes("second\r\n\x1a");
  b.Add(e);
  e.name = "../up/EVIL3.PAS";
  e.data = ToBytes("third\r\n\x1a");
  b.Add(e);
  e.name = "..";
  b.Add(e);
  Write("topic.klp", b.Finish());
  // Two levels deep, so that a name climbing two directories would still land in the drive's root,
  // where the walk below finds it.
  std::filesystem::create_directories(drive_.Host("deep/out"));
  RunResult r = Run({"extract", Path("topic.klp"), "-C", Path("deep/out")});
  EXPECT_EQ(r.exit_code, 1);  // the entry named ".." has no file name
  EXPECT_EQ(drive_.ReadFile("deep/out/EVIL.PAS"), "first\r\n\x1a");
  EXPECT_EQ(drive_.ReadFile("deep/out/EVIL2.PAS"), "second\r\n\x1a");
  EXPECT_EQ(drive_.ReadFile("deep/out/EVIL3.PAS"), "third\r\n\x1a");
  std::vector<std::string> written;
  // Walks the whole drive, not just deep/out, so a file written elsewhere on it shows up as an
  // extra name. The archive itself is therefore in the expected list, and sorting is needed
  // because the iteration order is unspecified.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive_.root())) {
    if (entry.is_regular_file()) written.push_back(entry.path().filename().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"EVIL.PAS", "EVIL2.PAS", "EVIL3.PAS", "topic.klp"}));
}

TEST_F(KelpArchiveTool, ExtractReplacesALinkInsteadOfWritingThroughIt) {
  Write("topic.klp", Sample().Finish());
  drive_.WriteFile("outside.txt", "keep me");
  std::filesystem::create_directories(drive_.Host("out"));
  // The link has the name of the first entry and points out of the target directory. Opening it
  // for writing would follow it and overwrite outside.txt.
  std::filesystem::create_symlink(drive_.Host("outside.txt"), drive_.Host("out/0001.PAS"));
  RunResult r = Run({"extract", Path("topic.klp"), "-C", Path("out"), "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(drive_.ReadFile("outside.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(drive_.Host("out/0001.PAS")));
  EXPECT_EQ(drive_.ReadFile("out/0001.PAS"),
            "program crc;\r\nbegin\r\n  writeln('crc crc crc crc crc');\r\nend.\r\n\x1a");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(drive_.Host("out")))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0001.PAS", "0002.PAS"}));  // no partial file left
}

// No entries is a valid state, with or without a title: both files pass "test". What follows the
// terminator still counts, as the last case shows.
TEST_F(KelpArchiveTool, AnArchiveWithoutEntriesListsAndTestsAsEmpty) {
  ArchiveBuilder b;
  Write("empty.klp", b.Finish("NOTHING YET"));
  RunResult list = Run({"list", Path("empty.klp")});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("NOTHING YET"), std::string::npos);
  EXPECT_NE(list.out.find("Entries: 0"), std::string::npos) << list.out;
  RunResult test = Run({"test", Path("empty.klp")});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_NE(test.out.find("OK, 0 entries"), std::string::npos) << test.out;
  drive_.WriteFile("zero.klp", std::string(1, '\0'));  // the terminator alone
  EXPECT_EQ(Run({"test", Path("zero.klp")}).exit_code, 0);
  drive_.WriteFile("junk.klp", std::string(1, '\0') + "junk");  // not an archive
  EXPECT_EQ(Run({"test", Path("junk.klp")}).exit_code, 1);
}

TEST_F(KelpArchiveTool, ExtractKeepsTheTimeStampsAndSelectsByName) {
  Write("topic.klp", Sample().Finish());
  // Without -C the file lands in the directory the program runs in. The lower-case argument must
  // match the entry 0002.PAS, and the file takes the entry's spelling.
  RunResult r = Run({"extract", Path("topic.klp"), "0002.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(drive_.ReadFile("0002.PAS"), "unit u; interface implementation end.\r\n\x1a");
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("0001.PAS")));
  dos::File f;
  ASSERT_EQ(f.Open("C:\\0002.PAS", dos::OpenMode::kRead), kOk);
  std::uint32_t stamp = 0;
  ASSERT_EQ(f.GetTime(&stamp), kOk);
  // A packed DOS stamp, date in the high half. 0x231E is year 17 after 1980, month 8, day 30;
  // 0x512C is 10 hours, 9 minutes and 12 two-second units, so 1997-08-30 10:09:24.
  EXPECT_EQ(stamp, 0x231E512Cu);
  RunResult missing = Run({"extract", Path("topic.klp"), "9999.PAS"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("9999.PAS"), std::string::npos);
}

TEST_F(KelpArchiveTool, ExtractLeavesNoFileOfADamagedEntry) {
  ArchiveBuilder b = Sample();
  Bytes bytes = b.Finish();
  // The first entry is damaged and the second left whole, so finding 0002.PAS afterwards proves
  // that extraction goes on past a failure.
  bytes[b.entries()[0].data_offset + 2] ^= 0x40;
  Write("topic.klp", bytes);
  RunResult r = Run({"extract", Path("topic.klp")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("0001.PAS"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("0001.PAS")));
  EXPECT_TRUE(std::filesystem::exists(drive_.Host("0002.PAS")));
}

TEST_F(KelpArchiveTool, PrintWritesTheEntryBytes) {
  Write("topic.klp", Sample().Finish());
  RunResult r = Run({"print", Path("topic.klp"), "0001.PAS"});
  EXPECT_EQ(r.exit_code, 0);
  // Compared as a whole: the CR LF pairs and the closing 1A byte must arrive unchanged, with no
  // heading or extra line break around them.
  EXPECT_EQ(r.out, "program crc;\r\nbegin\r\n  writeln('crc crc crc crc crc');\r\nend.\r\n\x1a");
}

TEST_F(KelpArchiveTool, BadFilesGiveAMessageAndExitCode1) {
  ArchiveBuilder b = Sample();
  const Bytes good = b.Finish();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  // From nothing at all to a file that lacks just its terminator. The last cut keeps both entries
  // whole, and yet the missing end must count as an error.
  std::vector<Case> cases = {
      {"empty", {}, "Not an LZH file"},
      {"a few bytes", ToBytes("abc"), "Not an LZH file"},
      {"cut inside the first entry", Bytes(good.begin(), good.begin() + 100),
       "Attempt to read beyond end of file"},
      {"cut before the terminator", Bytes(good.begin(), good.begin() + b.terminator_offset()),
       "Attempt to read beyond end of file"},
  };
  // One output directory serves all the cases. The last is the only one that still holds the
  // second entry, so 0002.PAS can come from no other.
  std::filesystem::create_directories(drive_.Host("out"));
  const std::vector<std::vector<std::string>> commands = {
      {"list", Path("bad.klp")},
      {"test", Path("bad.klp")},
      {"extract", Path("bad.klp"), "-C", Path("out")}};
  for (const Case& c : cases) {
    Write("bad.klp", c.bytes);
    for (const auto& args : commands) {
      RunResult r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << c.what << " " << args[0];
      EXPECT_NE(r.err.find(c.message), std::string::npos)
          << c.what << " " << args[0] << ": " << r.err;
    }
  }
  // Entries read whole before the cut still come out; nothing else does.
  EXPECT_EQ(drive_.ReadFile("out/0002.PAS"), "unit u; interface implementation end.\r\n\x1a");
  RunResult missing = Run({"list", Path("missing.klp")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("File not found"), std::string::npos);
}

}  // namespace
}  // namespace kelp
