// kelp-archive's command line and output, run as a program: where options
// may stand, the version, the JSON listing, and standard output that
// cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;
using testing::RunTool;

// Runs the archive tool on a small two-entry archive and checks exit codes, exact output and the
// files it leaves on the drive. The fixture supplies the archive and an empty directory to extract
// into, and Run passes the arguments on, with standard output sent to a path when one is given.
// Tests that need other content, such as a wrong entry count or accented names, write their own
// files to the same drive first.
class ToolCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveBuilder b;
    EntrySpec e;
    e.name = "0001.PAS";
    e.data = ToBytes("program one;\r\nbegin\r\nend.\r\n\x1a");
    b.Add(e);
    // A name that begins with a dash can be taken for an option, which is what the tests of "--"
    // need.
    e.name = "-DASH.PAS";
    e.data = ToBytes("an entry whose name starts with a dash\r\n\x1a");
    b.Add(e);
    drive_.WriteFile("a.klp", ToString(b.Finish("MY TOPIC")));
    fs::create_directories(drive_.Host("out"));
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& stdout_path = "") {
    return RunTool(drive_, args, stdout_path);
  }

  testing::TempDrive drive_;
};

TEST_F(ToolCommandLine, OptionsStandBeforeOrAfterTheArgumentsAndDoubleDashEndsThem) {
  const RunResult json_after = Run({"list", "a.klp", "--json"});
  const RunResult json_before = Run({"list", "--json", "a.klp"});
  EXPECT_EQ(json_after.exit_code, 0) << json_after.err;
  EXPECT_EQ(json_before.exit_code, 0) << json_before.err;
  // The listings must be equal byte for byte, so the place of the option has no effect on the
  // result.
  EXPECT_EQ(json_before.out, json_after.out);

  const RunResult dir_first = Run({"extract", "-C", "out", "a.klp", "0001.PAS"});
  EXPECT_EQ(dir_first.exit_code, 0) << dir_first.err;
  EXPECT_EQ(drive_.ReadFile("out/0001.PAS"), "program one;\r\nbegin\r\nend.\r\n\x1a");
  // Only the entry named on the command line may come out, though the archive holds this one as
  // well.
  EXPECT_FALSE(fs::exists(drive_.Host("out/-DASH.PAS")));

  // After "--" an argument that looks like an option is a name.
  const RunResult dashed = Run({"print", "a.klp", "--", "-DASH.PAS"});
  EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "an entry whose name starts with a dash\r\n\x1a");
  const RunResult not_ended = Run({"print", "a.klp", "-DASH.PAS"});
  // The same name without "--" is a usage error, exit 2, while a name that is merely absent from
  // the archive gives exit 1.
  EXPECT_EQ(not_ended.exit_code, 2);
  EXPECT_NE(not_ended.err.find("unknown option '-DASH.PAS'"), std::string::npos) << not_ended.err;
  const RunResult help_after_dashes = Run({"print", "a.klp", "--", "--help"});
  EXPECT_EQ(help_after_dashes.exit_code, 1) << "--help after -- is an entry name";
  EXPECT_NE(help_after_dashes.err.find("--help: no such entry"), std::string::npos)
      << help_after_dashes.err;

  // Three kinds of usage error: an unknown option, a missing operand and an option without its
  // value. Only the exit code and the presence of a message are checked here.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"list", "a.klp", "--jsn"},
                                              std::vector<std::string>{"test"},
                                              std::vector<std::string>{"extract", "a.klp", "-C"}}) {
    const RunResult r = Run(bad);
    EXPECT_EQ(r.exit_code, 2) << bad[0];
    EXPECT_FALSE(r.err.empty()) << bad[0];
  }
}

TEST_F(ToolCommandLine, VersionIsShown) {
  const RunResult r = Run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("kelp-archive ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // Longer than the name and newline alone, so some version text stands between them.
  EXPECT_GT(r.out.size(), std::string("kelp-archive \n").size());
}

TEST_F(ToolCommandLine, JsonListingGivesTheTitleTheStoredCountAndTheEntriesFound) {
  // The archive header says 5 entries; the chain holds 2.
  ArchiveBuilder b;
  // The first entry keeps the default name of the spec, which the check further down expects to be
  // 0001.PAS.
  EntrySpec e;
  e.data = ToBytes("x");
  b.Add(e);
  e.name = "0002.PAS";
  b.Add(e);
  std::string bytes = ToString(b.Finish("COUNTED \"WRONG\""));
  // The stored count sits at the end of the finished archive, and this overwrites its low byte: 2
  // becomes 5, while the chain of entries stays as it was.
  bytes[bytes.size() - 2] = 5;
  drive_.WriteFile("counted.klp", bytes);
  const RunResult r = Run({"list", "--json", "counted.klp"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A prefix test again, which fixes the order of the fields and the escaping of the quotes in the
  // title. The listing counts as complete although the stored count of 5 differs from the 2
  // entries found.
  EXPECT_EQ(r.out.rfind("{\"title\":\"COUNTED \\\"WRONG\\\"\",\"archive_header\":true,"
                        "\"stored_count\":5,\"entries_found\":2,\"complete\":true,\"entries\":[\n",
                        0),
            0u)
      << r.out;
  // The output is one JSON document: a real parser reads it, where there is one.
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    drive_.WriteFile("listing.json", r.out);
    // The script gets the path as an argument, quoted for the shell. A failed assert ends Python
    // with a nonzero status, which system() then returns.
    const std::string check =
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d[\"title\"]==\"COUNTED \\\"WRONG\\\"\", d[\"title\"]; "
        "assert d[\"stored_count\"]==5 and d[\"entries_found\"]==2 and d[\"complete\"]; "
        "assert [x[\"name\"] for x in d[\"entries\"]]==[\"0001.PAS\",\"0002.PAS\"]' " +
        testing::ShellWord(drive_.Host("listing.json").string());
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
  }

  // Without an archive header the stored count is null.
  drive_.WriteFile("bare.klp", ToString(b.Finish("", false)));
  // The same two entries are finished a second time without an archive header, so there is no
  // count to report, but both are still found.
  const RunResult bare = Run({"list", "bare.klp", "--json"});
  ASSERT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_NE(bare.out.find("\"archive_header\":false,\"stored_count\":null,\"entries_found\":2"),
            std::string::npos)
      << bare.out;
}

TEST_F(ToolCommandLine, StandardOutputThatCannotBeWrittenIsReportedWithExitCode1) {
  // On Linux each write to this device fails as if the disk were full. Other hosts may lack it,
  // and then the test is skipped.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this host has no /dev/full";
  // These run twice, first against the full device and then normally. Extract has --force because
  // its files may already be in "out" from the first round.
  const std::vector<std::vector<std::string>> commands = {
      {"list", "a.klp"},
      {"list", "a.klp", "--json"},
      {"test", "a.klp"},
      {"print", "a.klp", "0001.PAS"},
      {"extract", "a.klp", "-C", "out", "--force"},
      {"--help"},
  };
  for (const auto& args : commands) {
    const RunResult r = Run(args, "/dev/full");
    EXPECT_EQ(r.exit_code, 1) << args[0];
    // The message must say which output failed, not just that something did.
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << args[0] << ": " << r.err;
  }
  // The same commands succeed when their output can be written.
  for (const auto& args : commands) EXPECT_EQ(Run(args).exit_code, 0) << args[0];
}

// Host names are UTF-8, two bytes for each of these letters, and they must become upper-case entry
// names and then host names again.
TEST_F(ToolCommandLine, HostNamesWithAccentedLettersAreAddedAndExtracted) {
  drive_.WriteFile("src/caf\xC3\xA9.pas", "with e acute");  // é
  drive_.WriteFile("src/\xC2\xAA.pas", "with ordinal a");   // ª
  drive_.WriteFile("src/n\xC2\xBA.pas", "with ordinal o");  // º
  const RunResult add =
      Run({"add", "accents.klp", "src/caf\xC3\xA9.pas", "src/\xC2\xAA.pas", "src/n\xC2\xBA.pas"});
  ASSERT_EQ(add.exit_code, 0) << add.err;
  // Three entries for three files: none of the converted names replaced another.
  EXPECT_EQ(add.out, "added 3 files; accents.klp holds 3 entries\n");
  // Entry names are upper case by the masks' table: É, and A and O for ª and º.
  const RunResult extract = Run({"extract", "accents.klp", "-C", "out"});
  ASSERT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(drive_.ReadFile("out/A.PAS"), "with ordinal a");
  // The bytes C3 89 are the capital É in UTF-8, so the name went in lower case and comes out upper
  // case.
  EXPECT_EQ(drive_.ReadFile("out/CAF\xC3\x89.PAS"), "with e acute");
  EXPECT_EQ(drive_.ReadFile("out/NO.PAS"), "with ordinal o");
}

}  // namespace
}  // namespace kelp
