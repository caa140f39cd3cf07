// The program's arguments, its summary and dry-run lines, and the DOS form
// of a collection directory given on the command line.
#include "driver/update_program.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"
#include "platform/extended_error.h"
#include "services/fault_takeover.h"
#include "services/paths.h"

namespace kelp::testing {
namespace {

// Each row of the table is one command line with the run it must give. A row that expects an error
// has only that fact compared, so its answer, dry_run and collection columns are never looked at.
TEST(UpdateArgumentsTest, ArgumentsGiveTheirModeOrAUsageError) {
  struct Case {
    std::vector<std::string> args;
    PathAnswer answer;
    bool dry_run;
    std::string collection;
    bool error;
  };
  // A command line must say by itself where a dry run looks: "--dry-run" alone is an error, while
  // "--yes --dry-run" passes. After "--" nothing counts as an option, so "--yes" there is refused
  // just as the plain word "extra" is. An empty "--collection=" is refused like a missing value.
  const Case cases[] = {
      {{}, PathAnswer::kPrompt, false, "", false},
      {{"--collection", "/data/kelp"}, PathAnswer::kGiven, false, "/data/kelp", false},
      {{"--collection=C:\\KELP"}, PathAnswer::kGiven, false, "C:\\KELP", false},
      {{"--yes"}, PathAnswer::kProposed, false, "", false},
      {{"--yes", "--dry-run"}, PathAnswer::kProposed, true, "", false},
      {{"-y", "-n"}, PathAnswer::kProposed, true, "", false},
      {{"-n", "--collection=x", "--"}, PathAnswer::kGiven, true, "x", false},
      {{"--", "--yes"}, PathAnswer::kPrompt, false, "", true},
      {{"--yes=1"}, PathAnswer::kPrompt, false, "", true},
      {{"--dry-run", "--collection", "x"}, PathAnswer::kGiven, true, "x", false},
      {{"--dry-run"}, PathAnswer::kPrompt, true, "", true},
      {{"--collection"}, PathAnswer::kPrompt, false, "", true},
      {{"--collection="}, PathAnswer::kPrompt, false, "", true},
      // Scripts write both: the directory named is taken.
      {{"--yes", "--collection", "x"}, PathAnswer::kGiven, false, "x", false},
      {{"--collection=x", "-y"}, PathAnswer::kGiven, false, "x", false},
      {{"--frobnicate"}, PathAnswer::kPrompt, false, "", true},
      {{"extra"}, PathAnswer::kPrompt, false, "", true},
  };
  for (const Case& c : cases) {
    const UpdateArguments a = ParseUpdateArguments(c.args);
    // The rows have no names, so the printed arguments tell which one failed.
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(!a.error.empty(), c.error) << what << ": " << a.error;
    if (c.error) continue;
    EXPECT_EQ(a.run.answer, c.answer) << what;
    EXPECT_EQ(a.run.dry_run, c.dry_run) << what;
    EXPECT_EQ(a.collection, c.collection) << what;
  }
  EXPECT_TRUE(ParseUpdateArguments({"--help"}).help);
  // Help is recognised even beside "--dry-run", which is an error when it stands alone. Only the
  // flag is checked here, not the error text.
  EXPECT_TRUE(ParseUpdateArguments({"--dry-run", "-h"}).help);
  EXPECT_TRUE(ParseUpdateArguments({"--version"}).version);
}

// --json and --lock-timeout belong to runs without a terminal; the wait is
// a whole number of seconds.
TEST(UpdateArgumentsTest, JsonAndLockTimeoutNeedARunWithoutATerminal) {
  struct Case {
    std::vector<std::string> args;
    bool json;
    // In milliseconds, though the option takes seconds: "15" gives 15 * 1000 = 15000. The value -1
    // means that no wait was given, which differs from 0, a wait that was given as zero.
    int lock_timeout_ms;
    bool error;
  };
  // The longest wait accepted is 86400 seconds, or 86400000 ms, which still fits a 32-bit int;
  // 86401 is refused. Either option without "--yes" or "--collection" is an error, however good
  // its value.
  const Case cases[] = {
      {{"--yes"}, false, -1, false},
      {{"--yes", "--json"}, true, -1, false},
      {{"--collection", "x", "--lock-timeout", "0"}, false, 0, false},
      {{"--collection=x", "--lock-timeout=15", "--json"}, true, 15000, false},
      {{"--yes", "--lock-timeout", "86400"}, false, 86400000, false},
      {{"--json"}, false, -1, true},
      {{"--lock-timeout", "5"}, false, -1, true},
      {{"--yes", "--lock-timeout"}, false, -1, true},
      {{"--yes", "--lock-timeout", "-1"}, false, -1, true},
      {{"--yes", "--lock-timeout", "1.5"}, false, -1, true},
      {{"--yes", "--lock-timeout", "86401"}, false, -1, true},
      {{"--yes", "--lock-timeout", "ten"}, false, -1, true},
  };
  for (const Case& c : cases) {
    const UpdateArguments a = ParseUpdateArguments(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(!a.error.empty(), c.error) << what << ": " << a.error;
    if (c.error) continue;
    EXPECT_EQ(a.run.json, c.json) << what;
    EXPECT_EQ(a.run.lock_timeout_ms, c.lock_timeout_ms) << what;
  }
  // Every option is in the help.
  for (const char* option : {"--collection", "--yes", "--dry-run", "--json", "--lock-timeout",
                             "--version", "--help"})
    EXPECT_NE(UpdateHelp().find(option), std::string::npos) << option;
}

// A count of 1 takes the singular ("1 entry skipped") and 0 the plural ("0 entries already
// present"). The five counts all differ, so two of them exchanged in the line would show. A dry
// run rewords only the first three; what is present or skipped reads the same.
TEST(UpdateSummaryTest, SummaryNamesEveryCount) {
  UpdateCounts c;
  c.removed = 2;
  c.installed = 160;
  c.created = 34;
  c.present = 0;
  c.skipped = 1;
  EXPECT_EQ(SummaryLine(c, false),
            "2 obsolete entries removed, 160 entries installed, 34 archives created, "
            "0 entries already present, 1 entry skipped");
  EXPECT_EQ(SummaryLine(c, true),
            "dry run, nothing changed: 2 obsolete entries to remove, 160 entries to install, "
            "34 archives to create, 0 entries already present, 1 entry skipped");
}

class ChangeLineTest : public DriverTest {};

// Each kind of change in its line, by the archive's host path; a dry run
// says what it would do.
TEST_F(ChangeLineTest, ChangeLinesNameTheArchiveByItsHostPath) {
  // Only the directory is made. CRC.KLP and MISC.KLP never exist in this test, yet their lines
  // must still carry the host path.
  std::filesystem::create_directories(drive_.Host("KELP"));
  const std::string host = drive_.Host("KELP").string();
  // The kind is left at its default, which must read as an install; the copies below rely on that
  // too.
  UpdateChange install;
  install.archive = "C:\\KELP\\CRC.KLP";
  install.entry_name = "CRC32.PAS";
  install.new_name = "0019.PAS";
  // Six hex digits on purpose: the line pads the key to eight, 00C0FFEE.
  install.key = 0xC0FFEE;
  UpdateChange created = install;
  created.archive_created = true;
  UpdateChange removal;
  removal.kind = ChangeKind::kRemoved;
  removal.archive = "C:\\KELP\\MISC.KLP";
  removal.entry_name = "0007.PAS";
  removal.key = 0xEAC4C320;
  removal.archive_erased = true;
  UpdateChange foreign = install;
  foreign.kind = ChangeKind::kSkipped;
  foreign.reason = "the topic file CRC.KLP is not a KELP archive; it is left as it is";
  UpdateChange unsafe = foreign;
  // A skipped entry's line is made of the entry name and the reason, so it must come out whole
  // without an archive path.
  unsafe.archive.clear();
  unsafe.topic_file = "..";
  unsafe.reason = "the topic file '..' leads out of the collection directory";
  struct Case {
    // A reference to one of the changes built above, which therefore have to outlive the table.
    const UpdateChange& change;
    bool dry;
    std::string line;
  };
  const Case cases[] = {
      {install, true, "would install CRC32.PAS (key 00C0FFEE) into " + host + "/CRC.KLP as 0019.PAS"},
      {install, false, "installed CRC32.PAS (key 00C0FFEE) into " + host + "/CRC.KLP as 0019.PAS"},
      {created, true,
       "would install CRC32.PAS (key 00C0FFEE) into " + host + "/CRC.KLP as 0019.PAS (new archive)"},
      {removal, true,
       "would remove 0007.PAS (key EAC4C320) from " + host +
           "/MISC.KLP, erasing the archive (no entry left)"},
      {foreign, false,
       "kelp-update: CRC32.PAS: not installed: the topic file CRC.KLP is not a KELP archive; it "
       "is left as it is"},
      {unsafe, true,
       "kelp-update: CRC32.PAS: not installed: the topic file '..' leads out of the collection "
       "directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeLine(c.change, c.dry), c.line);
}

class CollectionArgumentTest : public DriverTest {};
class UnattendedRunTest : public DriverTest {};

TEST_F(UnattendedRunTest, RunErrorWithoutATerminalIsOneLineOnStandardError) {
  // The statement runs in a child process, so the pending result and the exit do not reach the
  // other tests. Exit code 1 shows that the report ends the process itself; if it returned,
  // std::exit(3) would give 3.
  EXPECT_EXIT(
      {
        SetIoResult(100);
        ReportRunErrorOnStandardError();
        std::exit(3);
      },
      ::testing::ExitedWithCode(1),
      "^[^\n]*: error 100: Disk read error at [0-9A-F]{4}:[0-9A-F]{4}\n");
}

TEST_F(UnattendedRunTest, RunErrorWithoutAPendingResultIsReportedByItsOwnNumber) {
  // A fault with no input/output result pending (a division by zero, a
  // range check) is reported as itself, never as the host's last failed
  // call, which is only the account of an operating-system error.
  struct Case {
    std::uint16_t exit_code;
    const char* line;
  };
  const Case cases[] = {
      {200, "^Unrecoverable Error: error 200: Division by zero at 0000:1234\n"},
      {201, "^Memory Error: error 201: Range check error at 0000:1234\n"},
      {204, "^Memory Error: error 204: Invalid pointer operation at 0000:1234\n"},
  };
  for (const Case& c : cases) {
    // The failed file operation is recorded first as a false trail: a report that used it would
    // speak of a missing file instead of the fault. The address {0, 0x1234} must appear as
    // 0000:1234.
    EXPECT_EXIT(
        {
          RecordFailedOperation(kFileNotFound, HostOperation::kFile);
          SetExitCode(c.exit_code);
          SetErrorAddr({0, 0x1234});
          ReportRunErrorOnStandardError();
          std::exit(3);
        },
        ::testing::ExitedWithCode(1), c.line)
        << c.exit_code;
  }
}

// DOS forms come back unchanged, even "\KELP" without a drive. Host forms gain the drive and
// backslashes, lose a closing slash and have ".." resolved. A path that cannot be expressed gives
// an empty text, which callers have to check for.
TEST_F(CollectionArgumentTest, HostAndDosFormsGiveTheDosPath) {
  std::filesystem::create_directories(drive_.Host("kelp/files"));
  EXPECT_EQ(CollectionArgument("C:\\KELP"), "C:\\KELP");
  EXPECT_EQ(CollectionArgument("\\KELP"), "\\KELP");
  const PathText host = CollectionArgument(drive_.Host("kelp/files").string());
  EXPECT_TRUE(DirExists(host.view())) << host.str();
  EXPECT_EQ(host, "C:\\kelp\\files");
  EXPECT_EQ(CollectionArgument("kelp/files/"), "C:\\kelp\\files");
  EXPECT_EQ(CollectionArgument("kelp/../kelp"), "C:\\kelp");
  EXPECT_TRUE(CollectionArgument("/proc-is-not-on-this-drive-" + std::string(100, 'x')).empty());
}

// Fault: a directory whose DOS path exceeds 79 characters was cut to
// another path and reported as no such directory.
TEST_F(CollectionArgumentTest, ADirectoryTooLongForADosPathIsSaidSoAndNotMissing) {
  // Each name is only 40 characters, but the whole is 86, and "C:\" in front makes 89, over the
  // limit of 79.
  const std::string deep = "kelp/" + std::string(40, 'a') + "/" + std::string(40, 'b');
  std::filesystem::create_directories(drive_.Host(deep));
  const std::string host = drive_.Host(deep).string();
  EXPECT_TRUE(CollectionArgument(host).empty());
  EXPECT_TRUE(CollectionArgument("C:\\" + std::string(80, 'x')).empty());
  const std::string too_long =
      "its DOS path would be longer than 79 characters or lie on no drive; map the directory to a "
      "drive (KELP_DRIVE_K=DIR, then --collection K:\\); nothing is installed";
  struct Case {
    std::string given;
    std::string problem;
  };
  // The second row names a directory that was never made and is still called too long, so length
  // is reported ahead of absence. An empty problem means that the directory can be used.
  const Case cases[] = {
      {host, too_long},
      {"C:\\" + std::string(80, 'x'), too_long},
      {drive_.Host("kelp").string(), ""},
      {drive_.Host("none").string(), "no such directory; nothing is installed"},
      {"C:\\NONE", "no such directory; nothing is installed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CollectionArgumentProblem(c.given, CollectionArgument(c.given)), c.problem) << c.given;
}

}  // namespace
}  // namespace kelp::testing
