// The command-line convention of both programs, run as separate processes:
// options anywhere, --opt=value and --opt value, "--", -h/--help, one
// version, and usage errors as one line, a pointer to --help and exit 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"
#include "support/temp_drive.h"
#include "support/update_fixture.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// Checks how two command-line programs treat their arguments by running them as child processes
// and comparing exit code, standard output and standard error. SetUp builds an archive, then uses
// the archive tool itself to pack a payload and build the update program the other rows start. A
// table of cases feeds Run, which picks the program, and one loop judges each result by its
// expected exit code. All rows of the table share one drive and run in order, so files made by an
// earlier row are still there for the later ones.
enum class Program { kArchive, kUpdate };

// One row of the table. Both texts are substrings to look for, not whole outputs, and an empty one
// asks for nothing. In rows with exit code 2 out_has stays empty, because the loop then demands
// that standard output has no text at all.
struct Case {
  Program program;
  std::vector<std::string> args;
  int exit_code;
  std::string out_has;  // a piece of standard output ("" for none asked)
  std::string err_has;  // a piece of standard error; for exit 2 of its first line
};

// The framework makes a new fixture object for each test, so SetUp and both tool runs in it are
// repeated before each one.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveBuilder b;
    EntrySpec e;
    e.name = "0001.PAS";
    e.topic = "CRC.KLP";
    // DOS line ends and a closing 0x1A byte, so that the row with print --text can tell converted
    // text from stored bytes: it expects "program one;\nbegin\n" with no carriage returns.
    e.data = ToBytes("program one;\r\nbegin\r\nend.\r\n\x1a");
    b.Add(e);
    // The same spec is used again, so this entry keeps the topic CRC.KLP set for the first.
    e.name = "-DASH.PAS";
    e.data = ToBytes("an entry whose name starts with a dash\r\n\x1a");
    b.Add(e);
    drive_.WriteFile("a.klp", ToString(b.Finish("MY TOPIC")));
    drive_.WriteFile("src/0002.PAS", "program two; begin end.\r\n\x1a");
    fs::create_directories(drive_.Host("out"));
    fs::create_directories(drive_.Host("out2"));
    // Stays empty: the update rows that name it are all dry runs, and the end of the table test
    // checks that nothing was put there.
    fs::create_directories(drive_.Host("coll"));
    // An update program whose payload holds the one entry 0002.PAS for CRC.KLP.
    const RunResult payload = Tool({"add", "payload.klp", "src/0002.PAS", "--topic", "CRC.KLP"});
    // A fatal failure here also keeps the test body from running, so no row is tried without a
    // payload to build from.
    ASSERT_EQ(payload.exit_code, 0) << payload.err;
    const std::string update = drive_.Host("update").string();
    // The arguments are the payload archive, the path of the program to write, and after --program
    // the update executable to build it from.
    const RunResult built = Tool({"build-update", "payload.klp", update, "--program",
                                  testing::UpdateProgram().string()});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    update_ = update;
  }
  RunResult Tool(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  // Runs one row on the fixture's drive. Update rows start the program that SetUp built, at
  // update_, so they need the build to have succeeded.
  RunResult Run(const Case& c) {
    return c.program == Program::kArchive ? Tool(c.args)
                                          : testing::RunProgram(drive_, update_, c.args);
  }

  testing::TempDrive drive_;
  std::string update_;
};

// The general pointer, for an error met before any command is known. Once a command is known, its
// name stands between the program and --help.
const char* kTryArchive = "Try 'kelp-archive --help' for more information.\n";

TEST_F(CommandLine, EveryArgumentLineHasItsOutcome) {
  const Program A = Program::kArchive;
  const Program U = Program::kUpdate;
  // Limits are tested one past the edge: 41 characters against a subject limit of 40, and 66
  // against a title limit of 65. An option that needs a value does not take "--" or another option
  // as that value, as in "-C -- out" and "--collection --dry-run". The names t4.klp to t6.klp
  // stand only in rows that must be refused, so the check after the loop can ask that none of them
  // exists.
  const Case cases[] = {
      // kelp-archive: help, version and the commands' own help.
      {A, {}, 2, "", "kelp-archive: missing command"},
      {A, {"--help"}, 0, "Commands:", ""},
      {A, {"-h"}, 0, "build-update", ""},
      {A, {"help"}, 0, "Commands:", ""},
      {A, {"help", "add"}, 0, "--jobs N", ""},
      {A, {"add", "--help"}, 0, "--subject S     the subject, at most 40 characters", ""},
      {A, {"list", "a.klp", "-h"}, 0, "Usage: kelp-archive list ARCHIVE", ""},
      {A, {"--version", "list"}, 2, "", "kelp-archive: unexpected argument 'list'"},
      {A, {"frob"}, 2, "", "kelp-archive: unknown command 'frob'"},
      {A, {"--frob"}, 2, "", "kelp-archive: unknown option '--frob'"},
      // Options before, between or after the operands.
      {A, {"list", "a.klp", "--json"}, 0, "\"entries_found\":2", ""},
      {A, {"list", "--json", "a.klp"}, 0, "\"entries_found\":2", ""},
      {A, {"extract", "-C", "out", "a.klp", "0001.PAS"}, 0, "0001.PAS", ""},
      {A, {"extract", "a.klp", "--", "-DASH.PAS"}, 0, "-DASH.PAS", ""},
      {A, {"extract", "a.klp", "-Cout2", "0001.PAS"}, 0, "0001.PAS", ""},
      {A, {"extract", "--force", "a.klp", "-C", "out", "0001.PAS"}, 0, "0001.PAS", ""},
      {A, {"print", "--text", "a.klp", "0001.PAS", "--jobs=2"}, 0, "program one;\nbegin\n", ""},
      {A, {"create", "t1.klp", "--title=TWO WORDS"}, 0, "created", ""},
      {A, {"create", "--title", "TWO WORDS", "t2.klp"}, 0, "created", ""},
      {A, {"add", "--subject=Two", "t3.klp", "--topic", "CRC.KLP", "src/0002.PAS"}, 0, "added 1", ""},
      // "--" ends the options: what follows is an operand, whatever it looks like.
      {A, {"print", "a.klp", "--", "-DASH.PAS"}, 0, "an entry whose name starts with a dash", ""},
      {A, {"print", "a.klp", "--", "--help"}, 1, "", "--help: no such entry"},
      // Usage errors.
      {A, {"print", "a.klp", "-DASH.PAS"}, 2, "", "kelp-archive: print: unknown option '-DASH.PAS'"},
      {A, {"list", "a.klp", "--jsn"}, 2, "", "kelp-archive: list: unknown option '--jsn'"},
      {A, {"list", "a.klp", "--json=yes"}, 2, "", "kelp-archive: list: "},
      {A, {"list"}, 2, "", "kelp-archive: list: missing operand"},
      {A, {"topics", "coll", "b.klp"}, 2, "", "kelp-archive: topics: unexpected argument 'b.klp'"},
      {A, {"test", "a.klp", "--quiet", "--verbose"}, 2, "", "kelp-archive: --quiet: cannot be given"},
      {A, {"test", "a.klp", "--jobs"}, 2, "", "kelp-archive: test: --jobs needs a value (N)"},
      {A, {"extract", "a.klp", "-C"}, 2, "", "kelp-archive: extract: -C needs a value (DIR)"},
      {A, {"extract", "a.klp", "-C", "--", "out"}, 2, "", "-C needs a value (DIR)"},
      {A, {"create", "t4.klp", "--title="}, 2, "", "--title needs a value (TEXT)"},
      {A, {"create", "t5.klp", "--title", "A", "--title", "B"}, 2, "", "kelp-archive: create: "},
      {A, {"delete", "a.klp"}, 2, "", "kelp-archive: delete: missing operand"},
      {A, {"add", "t6.klp", "src/0002.PAS", "--subject", std::string(41, 's')}, 2, "",
       "kelp-archive: --subject: the text has 41 characters; at most 40 fit"},
      {A, {"add", "t6.klp", "src/0002.PAS", "--jobs", "two"}, 2, "",
       "kelp-archive: --jobs: give a number of threads from 1 to 999"},
      {A, {"add", "t6.klp", "src/0002.PAS", "--key=XYZ"}, 2, "", "kelp-archive: --key: "},
      {A, {"title", "a.klp", std::string(66, 't')}, 2, "", "at most 65 fit"},
      // kelp-update: help, version, the runs without a terminal.
      {U, {"--help"}, 0, "--collection DIR", ""},
      {U, {"-h"}, 0, "-n, --dry-run", ""},
      {U, {"--version"}, 0, "kelp-update ", ""},
      {U, {"--collection", "coll", "--dry-run"}, 0, "would install 0002.PAS", ""},
      {U, {"--dry-run", "--collection=coll"}, 0, "dry run, nothing changed", ""},
      {U, {"-n", "--collection", "coll", "--"}, 0, "dry run, nothing changed", ""},
      {U, {"--frob"}, 2, "", "kelp-update: unknown option '--frob'"},
      {U, {"extra"}, 2, "", "kelp-update: unexpected argument 'extra'"},
      {U, {"--", "--dry-run"}, 2, "", "kelp-update: unexpected argument '--dry-run'"},
      {U, {"--collection"}, 2, "", "kelp-update: --collection needs a value (DIR)"},
      {U, {"--collection="}, 2, "", "kelp-update: --collection needs a value (DIR)"},
      {U, {"--collection", ""}, 2, "", "kelp-update: --collection needs a directory"},
      {U, {"--collection", "--dry-run"}, 2, "", "kelp-update: --collection needs a value (DIR)"},
      {U, {"--dry-run"}, 2, "", "kelp-update: --dry-run needs --collection DIR or --yes"},
      // --yes beside --collection takes the directory named.
      {U, {"-y", "--collection", "coll", "--dry-run"}, 0, "dry run, nothing changed", ""},
      {U, {"--yes=no"}, 2, "", "kelp-update: "},
      {U, {"--help", "--frob"}, 2, "", "kelp-update: unknown option '--frob'"},
  };
  for (const Case& c : cases) {
    // The label for failure messages: program and arguments, since all rows report from the same
    // source lines.
    const std::string what = std::string(c.program == A ? "kelp-archive" : "kelp-update") + " " +
                             ::testing::PrintToString(c.args);
    const RunResult r = Run(c);
    EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.out << r.err;
    // The guard only saves work, as an empty string is found in any text.
    if (!c.out_has.empty()) {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << "\n" << r.out;
    }
    // Success must leave standard error empty, so a stray warning fails the row too.
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "") << what;
    }
    // With exit code 0 or 1 the expected text may stand anywhere on standard error. The continue
    // keeps these rows from the checks on the form of a usage error below.
    if (c.exit_code != 2) {
      if (!c.err_has.empty()) {
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << "\n" << r.err;
      }
      continue;
    }
    // A usage error: nothing on standard output, one line and the pointer to the help.
    EXPECT_EQ(r.out, "") << what;
    const std::size_t end = r.err.find('\n');
    // Must come before the split: npos + 1 wraps to 0, and the whole text would then pass for the
    // part after the first line.
    if (end == std::string::npos) {
      ADD_FAILURE() << what << ": no line on standard error: " << r.err;
      continue;
    }
    // Only the first line counts, so a match in the pointer to the help does not satisfy the row.
    EXPECT_NE(r.err.substr(0, end).find(c.err_has), std::string::npos) << what << "\n" << r.err;
    const std::string program = c.program == A ? "kelp-archive" : "kelp-update";
    const std::string rest = r.err.substr(end + 1);
    // The middle is left open because a command may stand there: for "list" without an operand the
    // rest is "Try 'kelp-archive list --help' for more information.\n". The last condition puts
    // the first newline at the very end, so there is just one such line.
    EXPECT_TRUE(rest.starts_with("Try '" + program) &&
                rest.ends_with(" --help' for more information.\n") &&
                rest.find('\n') == rest.size() - 1)
        << what << "\n" << r.err;
  }
  // A usage error changed nothing: the archives refused were not made.
  for (const char* name : {"t4.klp", "t5.klp", "t6.klp"})
    EXPECT_FALSE(fs::exists(drive_.Host(name))) << name;
  EXPECT_TRUE(fs::is_empty(drive_.Host("coll")));
}

TEST_F(CommandLine, ACommandsUsageErrorPointsToItsOwnHelp) {
  const RunResult r = Tool({"list"});
  // Compares all of standard error, where the table only looks for pieces, so any extra line would
  // show.
  EXPECT_EQ(r.err, "kelp-archive: list: missing operand\n"
                   "Try 'kelp-archive list --help' for more information.\n");
  EXPECT_TRUE(Tool({}).err.ends_with(kTryArchive));
}

TEST_F(CommandLine, BothProgramsShowTheSameVersion) {
  const RunResult archive = Tool({"--version"});
  const RunResult update = testing::RunProgram(drive_, update_, {"--version"});
  ASSERT_EQ(archive.exit_code, 0);
  ASSERT_EQ(update.exit_code, 0);
  const std::string prefix = "kelp-archive ";
  // Fatal, because the cut below starts after the prefix and substr throws when the text is
  // shorter than that.
  ASSERT_TRUE(archive.out.starts_with(prefix)) << archive.out;
  // The prefix has 13 characters, so for "kelp-archive 1.2.3\n" the newline is at 18 and the 5
  // characters from 13 on are taken.
  const std::string version = archive.out.substr(prefix.size(), archive.out.find('\n') - prefix.size());
  EXPECT_EQ(version, KELP_VERSION);
  // The newline is part of the comparison, so a longer version that merely begins alike fails.
  EXPECT_TRUE(update.out.starts_with("kelp-update " + version + "\n")) << update.out;
}

}  // namespace
}  // namespace kelp
