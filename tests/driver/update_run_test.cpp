// The whole run on the headless screen: the fixed screen at the prompt, the
// roads of Enter, Escape and a missing directory, a second run, the dry run,
// and the faults of the temporary snippet files.
#include "driver/update_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>

#include "archive/codec_fixture.h"
#include "common/work_meter.h"
#include "driver/driver_fixture.h"
#include "driver/run_report.h"
#include "driver/update_manifest.h"
#include "services/paths.h"
#include "support/scoped_env.h"
#include "support/unprivileged.h"
#include "ui/text_output.h"

namespace kelp::testing {
namespace {

constexpr std::uint16_t kEnterKey = 0x1C0D;
constexpr std::uint16_t kEscKey = 0x011B;

Snippet Payload(const std::string& name, const std::string& topic, std::uint32_t key,
                const std::string& subject = "") {
  return {name,
          topic,
          subject.empty() ? "Subject of " + name : subject,
          key,
          "{ " + name + " }\r\nprogram X;\r\nbegin\r\nend.\r\n\x1a",
          "Payload Author"};
}

// A captured 80-column screen, read by row and column from 1.
struct ScreenShot {
  const std::vector<Cell>& cells;
  const Cell& At(int row, int col) const {
    return cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
  }
  std::string Text(int row, int col, int n) const {
    std::string out;
    for (int c = col; c < col + n; ++c) out.push_back(static_cast<char>(At(row, c).ch));
    return out;
  }
};

// Every file below a host directory with its bytes.
std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[std::filesystem::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Forks another writer: it takes the writers' lock of the collection
// directory dir, holds it for hold_ms, runs before_release and ends. Returns
// its process once it holds the lock, or -1 when it could not get there.
pid_t StartLockHolder(const std::filesystem::path& dir, int hold_ms,
                      const std::function<void()>& before_release = {}) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    usleep(hold_ms * 1000);
    if (before_release) before_release();
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool held = writer > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return held ? writer : -1;
}

class UpdateRunTest : public DriverTest {
 public:
  void RunGiven() { Run(PathAnswer::kGiven); }

 protected:
  explicit UpdateRunTest(int rows = 25) : DriverTest(rows) {}
  void SetUp() override {
    DriverTest::SetUp();
    // Only the program file takes a payload, as the built program does.
    payload_ = {Payload("CRCTAB.PAS", "CRC.KLP", 0x1001, "Table driven CRC-32"),
                Payload("CRC16.PAS", "CRC.KLP", 0x1002), Payload("ENVVAR.PAS", "DOS.KLP", 0x2001),
                Payload("NEWONE.PAS", "STRINGS.KLP", 0x3001)};
    WriteProgram(payload_);
    Update().collection_dir.clear();
  }
  // The program file with the payload appended.
  void WriteProgram(const std::vector<Snippet>& payload) {
    WriteProgram(SnippetArchiveBytes(payload, "KELP FILES AFTER : 05/31/97"));
  }
  void WriteProgram(const std::string& payload_archive) {
    std::string program(64, '\0');
    program[0] = 'M';
    program[1] = 'Z';
    program[2] = 64;  // 64 bytes in the only page
    program[4] = 1;
    drive_.WriteFile("PROG.EXE", program + payload_archive);
  }
  // The entry keys of a topic archive, in its order.
  static std::vector<std::uint32_t> Keys(const std::string& file) {
    std::vector<std::uint32_t> keys;
    for (const auto& e : Contents(file).entries) keys.push_back(e.header.EntryKey());
    return keys;
  }
  void Run(PathAnswer answer, const std::string& dir = "C:\\COLL") {
    Update().program_file = "C:\\PROG.EXE";
    UpdateRunOptions().answer = answer;
    UpdateRunOptions().directory = PathText(dir);
    EXPECT_EQ(RunUpdateSteps(), 0);
  }
  // Before every run the state is as at program start.
  void Reset() {
    ResetUpdateState();
    ClearObsoleteTable();
    Update().target_list = NewEntryList();
    InitWindows();
  }
  bool PayloadFileLeft() const { return std::filesystem::exists(drive_.Host("KELP9708.DDD")); }

  std::vector<Snippet> payload_;
};

TEST_F(UpdateRunTest, EnterInstallsEveryEntryAndASecondRunChangesNothing) {
  WriteTopic("CRC.KLP",
             SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50), "16/32 BIT CRC ROUTINES"));
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Contents("CRC.KLP").Names(),
            (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"}));
  EXPECT_EQ(Contents("DOS.KLP").Names(), std::vector<std::string>{"0001.PAS"});
  EXPECT_EQ(HeaderOf("STRINGS.KLP").Title(), "STRING HANDLING ROUTINES");
  EXPECT_EQ(Update().counts.installed, 4);
  EXPECT_EQ(Update().counts.created, 2);
  EXPECT_FALSE(PayloadFileLeft());

  const auto before = Tree(drive_.Host("coll"));
  Reset();
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Tree(drive_.Host("coll")), before);
  EXPECT_EQ(Update().counts.present, 4);
  EXPECT_EQ(Update().counts.installed, 0);
  EXPECT_FALSE(PayloadFileLeft());
}

// The first entry of an archive is checked against its directory as read;
// the entries after it against that reading with the run's own adds, so
// that no directory is read again for them.
TEST_F(UpdateRunTest, AFirstRunReadsEachArchiveOnce) {
  WriteProgram({Payload("CRCTAB.PAS", "CRC.KLP", 0x1001), Payload("CRC16.PAS", "CRC.KLP", 0x1002),
                Payload("CRC32.PAS", "CRC.KLP", 0x1003), Payload("ENVVAR.PAS", "DOS.KLP", 0x2001),
                Payload("ENVSET.PAS", "DOS.KLP", 0x2002), Payload("AGAIN.PAS", "CRC.KLP", 0x50)});
  WriteTopic("CRC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "CRC.KLP", 0x50),
                                             Payload("0003.PAS", "CRC.KLP", 0x51)}));
  Meter() = WorkMeter{};
  Run(PathAnswer::kGiven);
  // The payload and CRC.KLP; DOS.KLP is made by the run.
  EXPECT_EQ(Meter().reloads, 2);
  EXPECT_EQ(Contents("CRC.KLP").Names(),
            (std::vector<std::string>{"0001.PAS", "0003.PAS", "0004.PAS", "0005.PAS", "0006.PAS"}));
  EXPECT_EQ(Keys("CRC.KLP"), (std::vector<std::uint32_t>{0x50, 0x51, 0x1001, 0x1002, 0x1003}));
  EXPECT_EQ(Keys("DOS.KLP"), (std::vector<std::uint32_t>{0x2001, 0x2002}));
  EXPECT_EQ(Update().counts.installed, 5);
  EXPECT_EQ(Update().counts.present, 1);
}

TEST_F(UpdateRunTest, ASecondRunReadsEachArchiveOnce) {
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50)));
  Run(PathAnswer::kGiven);
  ASSERT_EQ(Update().counts.installed, 4);
  Reset();
  Update().model = CollectionModel(0);
  Meter() = WorkMeter{};
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Update().counts.present, 4);
  // The payload, DOS.KLP for its obsolete entry, then CRC.KLP and
  // STRINGS.KLP: the second CRC.KLP entry and the DOS.KLP entry are answered
  // from what was read.
  EXPECT_EQ(Meter().reloads, 4);
}

// The new entry's number passes over the names the archive holds, whether
// the add takes them from the check's reading or reads them itself.
TEST_F(UpdateRunTest, ANumberTheArchiveHoldsIsPassedOverInARun) {
  for (const int settle_seconds : {2, 0}) {
    SCOPED_TRACE(settle_seconds);
    Reset();
    Update().model = CollectionModel(settle_seconds);
    WriteProgram({Payload("CRCTAB.PAS", "CRC.KLP", 0x1001), Payload("CRC16.PAS", "CRC.KLP", 0x1002)});
    WriteTopic("CRC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "CRC.KLP", 0x50),
                                               Payload("0002.PAS", "CRC.KLP", 0x51),
                                               Payload("0004.PAS", "CRC.KLP", 0x52)},
                                              "16/32 BIT CRC ROUTINES", 3));
    Run(PathAnswer::kGiven);
    EXPECT_EQ(Contents("CRC.KLP").Names(),
              (std::vector<std::string>{"0001.PAS", "0002.PAS", "0004.PAS", "0005.PAS", "0006.PAS"}));
    EXPECT_EQ(Keys("CRC.KLP"), (std::vector<std::uint32_t>{0x50, 0x51, 0x52, 0x1001, 0x1002}));
  }
}

// Another writer replaces CRC.KLP while the run is on its way, after the run
// found the first CRC.KLP entry there: the run sees the archive anew for the
// next entry and installs what the new archive lacks.
TEST_F(UpdateRunTest, AnArchiveChangedBetweenTwoOfItsEntriesIsReadAgain) {
  WriteProgram({Payload("CRCTAB.PAS", "CRC.KLP", 0x1001), Payload("ENVVAR.PAS", "DOS.KLP", 0x2001),
                Payload("CRC16.PAS", "CRC.KLP", 0x1002)});
  WriteTopic("CRC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "CRC.KLP", 0x1001),
                                             Payload("0002.PAS", "CRC.KLP", 0x1002)}));
  Update().model = CollectionModel(0);
  Update().on_change = [&](const UpdateChange& change) {
    if (!change.archive.contains("DOS.KLP")) return;
    drive_.WriteFile("coll/crc.new", SnippetArchiveBytes({Payload("0001.PAS", "CRC.KLP", 0x1001)}));
    std::filesystem::rename(drive_.Host("coll/crc.new"), drive_.Host("coll/CRC.KLP"));
  };
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Keys("CRC.KLP"), (std::vector<std::uint32_t>{0x1001, 0x1002}));
  EXPECT_EQ(Update().counts.present, 1);
  EXPECT_EQ(Update().counts.installed, 2);
}

// In a collection directory that may be entered and written but not listed,
// a directory search finds no file, and an archive holding entries would look
// empty to the merge. The run must stop before it changes such an archive.
TEST_F(UpdateRunTest, ArchivesInADirectoryThatCannotBeListedAreLeftAsTheyAre) {
  WriteProgram({Payload("CRCTAB.PAS", "CRC.KLP", 0x1001)});
  const std::string crc = SnippetArchiveBytes(
      {Payload("0001.PAS", "CRC.KLP", 0x1001), Payload("0002.PAS", "CRC.KLP", 0x1002)});
  WriteTopic("CRC.KLP", crc);
  namespace fs = std::filesystem;
  fs::permissions(drive_.Host("coll"), fs::perms::owner_write | fs::perms::owner_exec);
  RunWithoutPrivileges(drive_.root(), [&] {
    drive_.WriteFile("RAN", "");  // the run below was reached, without privileges
    Update().program_file = "C:\\PROG.EXE";
    UpdateRunOptions().answer = PathAnswer::kGiven;
    UpdateRunOptions().directory = "C:\\COLL";
    return static_cast<StatusCode>(RunUpdateSteps());
  });
  fs::permissions(drive_.Host("coll"), fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(drive_.Host("RAN")));
  EXPECT_EQ(ReadTopic("CRC.KLP"), crc);
}

TEST_F(UpdateRunTest, AnotherWriterBetweenTheCheckAndTheAddLosesNothing) {
  // Another writer holds the collection directory's writers' lock and,
  // while the run is already on its way, gives CRC.KLP a third entry,
  // 0003.PAS. The run must look at the archive only after that writer is
  // done, or it numbers its own entry 0003.PAS from the old listing and the
  // add puts it in place of the other writer's entry. With both rules for
  // what the run keeps of a reading: an archive just written is read anew
  // each time, and with none it keeps the reading it made before the lock.
  for (const int settle_seconds : {2, 0}) {
    SCOPED_TRACE(settle_seconds);
    std::filesystem::remove_all(drive_.Host("coll"));
    std::filesystem::create_directory(drive_.Host("coll"));
    Reset();
    Update().model = CollectionModel(settle_seconds);
    WriteTopic("CRC.KLP",
               SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50), "16/32 BIT CRC ROUTINES"));
    const std::string third = SnippetArchiveBytes(NumberedSnippets(3, "CRC.KLP", 50),
                                                  "16/32 BIT CRC ROUTINES");
    const std::filesystem::path dir = drive_.Host("coll");
    const pid_t writer = StartLockHolder(dir, 400, [&] {
      const std::filesystem::path tmp = dir / "crc.new";
      {
        std::ofstream out(tmp, std::ios::binary);
        out << third;
      }
      std::filesystem::rename(tmp, dir / "CRC.KLP");
    });
    ASSERT_GT(writer, 0);
    ::testing::internal::CaptureStderr();
    Run(PathAnswer::kGiven);
    const std::string said = ::testing::internal::GetCapturedStderr();
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(
        Contents("CRC.KLP").Names(),
        (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS", "0005.PAS"}));
    EXPECT_NE(said.find("waiting for another writer to finish"), std::string::npos) << said;
  }
}

// A run with nothing to install changes nothing, so it does not wait for
// another writer that holds the collection's writers' lock.
TEST_F(UpdateRunTest, ASecondRunDoesNotWaitForAnotherWriter) {
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50)));
  Run(PathAnswer::kGiven);
  ASSERT_EQ(Update().counts.installed, 4);
  const std::filesystem::path dir = drive_.Host("coll");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Holds the lock until told, or for ten seconds at most.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    alarm(10);
    char c;
    _exit(read(done[0], &c, 1) == 1 ? 0 : 4);
  }
  close(ready[1]);
  close(done[0]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  Reset();
  Update().model = CollectionModel(0);
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Update().counts.present, 4);
  // The writer still holds the lock: the run ended before it let go.
  const auto old_pipe = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(done[1], "x", 1), 1);
  signal(SIGPIPE, old_pipe);
  close(done[1]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(UpdateRunTest, ScreenAtThePromptIsTheFixedOne) {
  ScopedEnv kelp("KELP", drive_.Host("coll").string());
  std::vector<Cell> at_prompt;
  kit_.SetIdleHook([&] {
    if (at_prompt.empty()) at_prompt = Snapshot();
    kit_.PushKey(kEscKey);
  });
  Run(PathAnswer::kPrompt);
  ASSERT_FALSE(at_prompt.empty());
  const ScreenShot screen{at_prompt};
  auto cell = [&](int row, int col) { return screen.At(row, col); };
  auto text = [&](int row, int col, int n) { return screen.Text(row, col, n); };
  const std::string title = " KELP Disk Update Program ";
  EXPECT_EQ(text(1, 28, 26), title);
  for (int c = 28; c < 28 + 26; ++c) EXPECT_EQ(cell(1, c).attr, ColourSlot(3)) << c;
  // The intro: plain words in slot 0, the marked ones in slot 2, no marks shown.
  EXPECT_EQ(text(4, 5, 72),
            "This program will install the new KELP snippets for August, 1997. You   ");
  EXPECT_EQ(cell(4, 5).attr, ColourSlot(0));
  EXPECT_EQ(cell(4, 39).attr, ColourSlot(2));
  EXPECT_EQ(cell(4, 42).attr, ColourSlot(2));
  EXPECT_EQ(cell(4, 43).attr, ColourSlot(0));
  EXPECT_EQ(text(10, 5, 21), "MUST be KELP verison ");
  EXPECT_EQ(text(12, 5, 10), "NEWFOR.3xx");
  EXPECT_EQ(cell(12, 5).attr, ColourSlot(2));
  EXPECT_EQ(cell(12, 15).attr, ColourSlot(0));
  for (int c = 5; c < 77; ++c) EXPECT_EQ(cell(6, c).ch, ' ') << c;
  // The prompt with the proposed directory.
  bool found = false;
  for (int r = 14; r <= 18; ++r)
    found = found || text(r, 1, 80).find(" KELP Files Path : C:\\") != std::string::npos;
  EXPECT_TRUE(found);
  // Escape at the prompt: nothing installed, the payload file erased, screen cleared.
  EXPECT_FALSE(TopicExists("CRC.KLP"));
  EXPECT_FALSE(PayloadFileLeft());
  EXPECT_EQ(kit_.RowText(1), std::string(80, ' '));
}

TEST_F(UpdateRunTest, PathTypedAtThePromptIsTheCollection) {
  kit_.PushText("c:\\coll");
  kit_.PushKey(kEnterKey);
  Run(PathAnswer::kPrompt);
  EXPECT_EQ(Update().collection_dir, "C:\\COLL");
  EXPECT_EQ(Update().counts.installed, 4);
  EXPECT_EQ(Contents("DOS.KLP").Names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(UpdateRunTest, EscapeDuringTheMergeEndsItAndKeepsWhatIsInstalled) {
  Update().on_change = [&](const UpdateChange&) { kit_.PushKey(kEscKey); };
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Update().counts.installed, 1);
  EXPECT_EQ(Contents("CRC.KLP").Names(), std::vector<std::string>{"0001.PAS"});
  EXPECT_FALSE(TopicExists("DOS.KLP"));
  EXPECT_FALSE(PayloadFileLeft());
}

// Fault: after Escape the summary did not say that the run stopped early.
TEST_F(UpdateRunTest, TheSummaryAfterEscapeSaysTheRunStoppedEarly) {
  Update().on_change = [&](const UpdateChange&) { kit_.PushKey(kEscKey); };
  Run(PathAnswer::kGiven);
  EXPECT_EQ(EndSummary(Update(), false),
            "stopped by Escape after 1 of 4 entries; 0 obsolete entries removed, 1 entry "
            "installed, 1 archive created, 0 entries already present, 0 entries skipped");
  const std::string doc = JsonDocument(Update(), false, {});
  EXPECT_NE(doc.find("\"stop\":{\"message\":\"stopped by Escape after 1 of 4 entries\""),
            std::string::npos)
      << doc;
  // A run to the end says nothing of the kind.
  Reset();
  Update().on_change = nullptr;
  Run(PathAnswer::kGiven);
  EXPECT_EQ(EndSummary(Update(), false).find("stopped"), std::string::npos);
  EXPECT_NE(JsonDocument(Update(), false, {}).find("\"stop\":null"), std::string::npos);
}

TEST_F(UpdateRunTest, OtherKeysDoNotStopTheMerge) {
  Update().on_change = [&](const UpdateChange&) {
    if (kit_.KeysLeft() == 0) kit_.PushKey('x');
  };
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Update().counts.installed, 4);
}

TEST_F(UpdateRunTest, MissingDirectoryTypedAtThePromptBehavesLikeEscape) {
  kit_.PushText("c:\\nowhere");
  kit_.PushKey(kEnterKey);
  Run(PathAnswer::kPrompt);
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("NOWHERE")));
  EXPECT_EQ(Update().counts.installed, 0);
  EXPECT_FALSE(PayloadFileLeft());
}

// Without a terminal a missing directory is a failure, before any change.
TEST_F(UpdateRunTest, MissingDirectoryGivenBeforehandStopsTheRun) {
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  EXPECT_EXIT(Run(PathAnswer::kGiven, "C:\\NOWHERE"), ::testing::ExitedWithCode(1),
              "^ERROR : no such directory; nothing is installed\n");
  EXPECT_TRUE(TopicExists("MISC.KLP"));
  EXPECT_FALSE(PayloadFileLeft());
}

TEST_F(UpdateRunTest, EscapeBeforeTheFirstEntryStillRemovesTheObsoleteOnes) {
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  kit_.PushKey(kEscKey);
  Run(PathAnswer::kGiven);
  EXPECT_FALSE(TopicExists("MISC.KLP"));
  EXPECT_FALSE(TopicExists("CRC.KLP"));
  EXPECT_EQ(Update().entry_number, 0);
  EXPECT_FALSE(PayloadFileLeft());
}

TEST_F(UpdateRunTest, LongSubjectIsCutAndTheTimeCoversItsEnd) {
  payload_ = {Payload("LONG.PAS", "CRC.KLP", 7, std::string(40, 'S'))};
  std::string program = drive_.ReadFile("PROG.EXE").substr(0, 64);
  drive_.WriteFile("PROG.EXE", program + SnippetArchiveBytes(payload_));
  std::string row16;
  Update().on_change = [&](const UpdateChange&) { row16 = kit_.RowText(16); };
  Run(PathAnswer::kGiven);
  EXPECT_EQ(row16.substr(6, 52), "1   CRC.KLP " + std::string(40, 'S'));
  EXPECT_EQ(row16.substr(58, 7), "Time : ");
}

// A text as long as the text block installs whole when its last byte is its
// own end mark; any longer text stops the run before an archive is touched.
// Fault: a text too long for the block stopped the whole update before any
// change, keeping the month's other entries out. It is skipped, the rest installed.
TEST_F(UpdateRunTest, TextAsLongAsTheBlockInstallsOnlyWhenItEndsWithItsMarkElseIsSkipped) {
  StartEnvironment(4096);
  const std::string program = drive_.ReadFile("PROG.EXE").substr(0, 64);
  const std::string obsolete = SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)});
  struct Case {
    const char* what;
    std::string data;
    bool installs;
  };
  const Case cases[] = {
      {"block size, ending with the mark", std::string(4095, 'a') + "\x1a", true},
      {"block size, no mark", std::string(4096, 'b'), false},
      {"block size + 1, ending with the mark", std::string(4096, 'c') + "\x1a", false},
  };
  for (const Case& c : cases) {
    Reset();
    std::filesystem::remove_all(drive_.Host("coll"));
    std::filesystem::create_directories(drive_.Host("coll"));
    WriteTopic("MISC.KLP", obsolete);
    Snippet big = Payload("BIG.PAS", "CRC.KLP", 0x4242);
    big.data = c.data;
    drive_.WriteFile("PROG.EXE",
                     program + SnippetArchiveBytes({Payload("FIRST.PAS", "DOS.KLP", 1), big}));
    std::vector<UpdateChange> skipped;
    Update().on_change = [&](const UpdateChange& change) {
      if (change.kind == ChangeKind::kSkipped) skipped.push_back(change);
    };
    Run(PathAnswer::kGiven);
    // The obsolete entry goes and the other entry is installed either way.
    EXPECT_FALSE(TopicExists("MISC.KLP")) << c.what;
    EXPECT_EQ(Contents("DOS.KLP").Names(), std::vector<std::string>{"0001.PAS"}) << c.what;
    if (c.installs) {
      const ArchiveContents crc = Contents("CRC.KLP");
      ASSERT_TRUE(crc.Sound()) << c.what;
      ASSERT_EQ(crc.entries.size(), 1u) << c.what;
      EXPECT_EQ(crc.entries[0].data, c.data) << c.what;
      EXPECT_EQ(Update().counts.installed, 2) << c.what;
      EXPECT_TRUE(skipped.empty()) << c.what;
    } else {
      // The text that does not fit is skipped with its reason.
      EXPECT_FALSE(TopicExists("CRC.KLP")) << c.what;
      EXPECT_EQ(Update().counts.installed, 1) << c.what;
      EXPECT_EQ(Update().counts.skipped, 1) << c.what;
      ASSERT_EQ(skipped.size(), 1u) << c.what;
      EXPECT_EQ(skipped[0].entry_name, "BIG.PAS") << c.what;
      EXPECT_TRUE(skipped[0].reason.contains("too long to install")) << skipped[0].reason.str();
    }
    EXPECT_FALSE(PayloadFileLeft()) << c.what;
  }
}

TEST_F(UpdateRunTest, LongCollectionPathShowsItsFirstCharactersOnly) {
  // The longest collection path that leaves room for a topic file's name.
  const std::string deep(58, 'D');
  std::filesystem::create_directories(drive_.Host("coll/" + deep));
  std::string row22;
  Update().on_change = [&](const UpdateChange&) { row22 = kit_.RowText(22); };
  Run(PathAnswer::kGiven, "C:\\COLL\\" + deep);
  const std::string path = "C:\\COLL\\" + deep;
  // "KELP Path : ~" and the path, cut to 75 characters; the mark takes no cell.
  EXPECT_EQ(row22.substr(3, 74), "KELP Path : " + path.substr(0, 62));
  EXPECT_EQ(Update().counts.installed, 4);
}

// Fault: a collection path of more than 66 characters made the names of its
// topic archives exceed 79 and be cut (SORTING.KLP became SORTIN), and the
// run ended with 0.
TEST_F(UpdateRunTest, ACollectionPathWithNoRoomForATopicNameIsRefusedBeforeAnyChange) {
  const std::string obsolete = SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)});
  for (const int length : {67, 79}) {
    // With C:\COLL\ in front, the path has length characters.
    const std::string deep(static_cast<std::size_t>(length) - 8, 'D');
    std::filesystem::create_directories(drive_.Host("coll/" + deep));
    drive_.WriteFile("coll/" + deep + "/MISC.KLP", obsolete);
    Reset();
    EXPECT_EXIT(Run(PathAnswer::kGiven, "C:\\COLL\\" + deep), ::testing::ExitedWithCode(1),
                "^ERROR : KELP path over 66 characters; map it to a drive \\(KELP_DRIVE_x\\)\n")
        << length;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(drive_.Host("coll/" + deep)))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"MISC.KLP"}) << length;
    EXPECT_EQ(drive_.ReadFile("coll/" + deep + "/MISC.KLP"), obsolete) << length;
    EXPECT_FALSE(PayloadFileLeft()) << length;
  }
}

// Fault: from a current directory whose DOS path exceeds 79 characters the
// run named its files by a cut path and stopped halfway.
TEST_F(UpdateRunTest, ACurrentDirectoryBeyondADosPathIsRefusedBeforeAnyChange) {
  std::filesystem::create_directories(drive_.Host("coll"));
  const std::string obsolete = SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)});
  WriteTopic("MISC.KLP", obsolete);
  const std::string deep = "w/" + std::string(40, 'a') + "/" + std::string(40, 'b');
  std::filesystem::create_directories(drive_.Host(deep));
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(drive_.Host(deep));
  EXPECT_EXIT(Run(PathAnswer::kGiven, "C:\\COLL"), ::testing::ExitedWithCode(1),
              "^ERROR : current directory over 79 characters; map a drive \\(KELP_DRIVE_x\\)\n");
  std::filesystem::current_path(here);
  EXPECT_EQ(ReadTopic("MISC.KLP"), obsolete);
  EXPECT_TRUE(std::filesystem::is_empty(drive_.Host(deep)));
}

// Fault: a directory whose name holds a letter beyond ASCII that code page
// 437 holds (é) was no directory to the run, whose upper case made it E.
// Named in either letter case it is the collection.
TEST_F(UpdateRunTest, ACollectionNamedBeyondAsciiIsTheCollection) {
  std::filesystem::create_directories(drive_.Host("caf\xC3\xA9"));
  for (const char* dir : {"C:\\caf\x82", "C:\\CAF\x90"}) {
    SCOPED_TRACE(dir);
    std::filesystem::remove_all(drive_.Host("caf\xC3\xA9"));
    std::filesystem::create_directories(drive_.Host("caf\xC3\xA9"));
    Reset();
    Run(PathAnswer::kGiven, dir);
    EXPECT_TRUE(Update().installing);
    EXPECT_EQ(Update().counts.installed, 4);
    EXPECT_TRUE(std::filesystem::exists(drive_.Host("caf\xC3\xA9/CRC.KLP")));
  }
}

TEST_F(UpdateRunTest, DryRunReportsAndChangesNothing) {
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50)));
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  const auto before = Tree(drive_.root());
  std::vector<UpdateChange> changes;
  Update().on_change = [&](const UpdateChange& c) { changes.push_back(c); };
  UpdateRunOptions().dry_run = true;
  Run(PathAnswer::kGiven);
  EXPECT_EQ(Tree(drive_.root()), before);
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[0].kind, ChangeKind::kRemoved);
  EXPECT_TRUE(changes[0].archive_erased);
  EXPECT_EQ(NameExtOf(changes[0].archive.view()), "MISC.KLP");
  EXPECT_EQ(changes[1].new_name, "0003.PAS");
  EXPECT_EQ(changes[2].new_name, "0004.PAS");
  EXPECT_EQ(changes[3].new_name, "0001.PAS");
  EXPECT_TRUE(changes[3].archive_created);
  EXPECT_EQ(Update().counts.removed, 1);
  EXPECT_EQ(Update().counts.installed, 4);
}

// The progress window's title names the update's payload file, in the dry
// run (which reads the payload inside the program) as in the real run.
TEST_F(UpdateRunTest, TheProgressTitleNamesTheUpdateInTheDryRunAsInTheRealRun) {
  struct Case {
    const char* what;
    bool dry_run;
    std::string name;  // the update's own name; empty: none
    std::string title;
  };
  const Case cases[] = {
      {"dry run", true, "", " Update KELP : KELP9708 "},
      {"dry run of its own name", true, "KELP2701", " Update KELP : KELP2701 "},
      {"real run of its own name", false, "KELP2701", " Update KELP : KELP2701 "},
  };
  struct Restore {
    ~Restore() { UseProgramManifest(); }
  } restore;
  for (const Case& c : cases) {
    Reset();
    UpdateManifest own;
    own.name = c.name;
    UseManifest(own);
    std::string row;
    Update().on_change = [&](const UpdateChange&) {
      std::vector<Cell> cells(80);
      kit_.ReadCells(15, 1, 80, cells.data());
      row = ScreenShot{cells}.Text(1, 1, 80);
    };
    UpdateRunOptions().dry_run = c.dry_run;
    Run(PathAnswer::kGiven);
    EXPECT_NE(row.find(c.title), std::string::npos) << c.what << ": " << row;
  }
  UpdateRunOptions().dry_run = false;
}

TEST_F(UpdateRunTest, DamagedArchiveStopsWithItsMessageAndLeavesNoFileOfTheRun) {
  std::string damaged = SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50));
  damaged[1] = static_cast<char>(damaged[1] ^ 0x5A);  // the first header's checksum
  WriteTopic("CRC.KLP", damaged);
  EXPECT_EXIT(RunGiven(), ::testing::ExitedWithCode(1), "^ERROR : BAD KELP file format\n");
  EXPECT_EQ(ReadTopic("CRC.KLP"), damaged);
  EXPECT_FALSE(PayloadFileLeft());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(drive_.root()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"PROG.EXE", "coll"}));
}

TEST_F(UpdateRunTest, PayloadEntryFailingItsCrcStopsAndWhatWentBeforeStays) {
  std::string bytes = drive_.ReadFile("PROG.EXE");
  // The third entry's text: flip one byte of "{ ENVVAR.PAS }".
  const std::size_t at = bytes.find("{ ENVVAR.PAS }");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = 'X';
  drive_.WriteFile("PROG.EXE", bytes);
  EXPECT_EXIT(RunGiven(), ::testing::ExitedWithCode(1),
              "^ERROR : KELP file\\. Bad CRC, file is probably corrupted\n");
  EXPECT_EQ(Contents("CRC.KLP").Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_FALSE(TopicExists("DOS.KLP"));
  EXPECT_FALSE(PayloadFileLeft());
}

TEST_F(UpdateRunTest, CutOffPayloadStopsBeforeAnythingIsTouched) {
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  const std::string bytes = drive_.ReadFile("PROG.EXE");
  drive_.WriteFile("PROG.EXE", bytes.substr(0, bytes.size() / 2));
  EXPECT_EXIT(RunGiven(), ::testing::ExitedWithCode(1), "^ERROR : ");
  EXPECT_TRUE(TopicExists("MISC.KLP"));
  EXPECT_FALSE(PayloadFileLeft());
}

TEST_F(UpdateRunTest, CollectionThatVanishesDuringTheRunStopsWithPathNotFound) {
  Update().on_change = [&](const UpdateChange&) {
    std::filesystem::rename(drive_.Host("coll"), drive_.Host("moved"));
  };
  EXPECT_EXIT(RunGiven(), ::testing::ExitedWithCode(1), "^ERROR : KELP file\\. Path not found\n");
}

// Fault: the temporary snippet file took the name of a user's file in the
// current directory, replaced it and then erased it.
TEST_F(UpdateRunTest, UsersFilesInTheCurrentDirectoryAreNeverTouched) {
  drive_.WriteFile("0001.PAS", "the user's own program");
  drive_.WriteFile("0003.PAS", "another of the user's files");
  WriteTopic("CRC.KLP", SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 50)));
  Run(PathAnswer::kGiven);
  EXPECT_EQ(drive_.ReadFile("0001.PAS"), "the user's own program");
  EXPECT_EQ(drive_.ReadFile("0003.PAS"), "another of the user's files");
  // Nothing of the run is left in the current directory.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(drive_.root()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0001.PAS", "0003.PAS", "PROG.EXE", "coll"}))
      << "left: " << ::testing::PrintToString(left);
  EXPECT_EQ(Update().counts.installed, 4);
}

// Fault: the payload was written through whatever stood under its name (a
// link led it into another file) and that file was erased at the end. A
// file under that name is the user's: it stays as it is, and the payload
// goes under a name of the run's own.
TEST_F(UpdateRunTest, WhatStandsUnderThePayloadFilesNameIsKept) {
  namespace fs = std::filesystem;
  const std::string precious = "the user's own data";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a file of the user's", [&] { drive_.WriteFile("KELP9708.DDD", precious); }},
      {"a symbolic link to a file",
       [&] { fs::create_symlink(drive_.Host("keep/TARGET.TXT"), drive_.Host("KELP9708.DDD")); }},
      {"a hard link to a file",
       [&] { fs::create_hard_link(drive_.Host("keep/TARGET.TXT"), drive_.Host("KELP9708.DDD")); }},
      {"a dangling link",
       [&] { fs::create_symlink(drive_.Host("keep/NONE.TXT"), drive_.Host("KELP9708.DDD")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_.Host("coll"));
    fs::create_directories(drive_.Host("coll"));
    fs::remove(drive_.Host("KELP9708.DDD"));
    drive_.WriteFile("keep/TARGET.TXT", precious);
    c.plant();
    const auto kind = fs::symlink_status(drive_.Host("KELP9708.DDD")).type();
    Reset();
    Run(PathAnswer::kGiven);
    EXPECT_EQ(Update().counts.installed, 4);
    EXPECT_EQ(fs::symlink_status(drive_.Host("KELP9708.DDD")).type(), kind);
    EXPECT_EQ(drive_.ReadFile("keep/TARGET.TXT"), precious);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(drive_.ReadFile("KELP9708.DDD"), precious);
    }
    EXPECT_FALSE(fs::exists(drive_.Host("keep/NONE.TXT")));
  }
}

class UpdateRunTallTest : public UpdateRunTest, public ::testing::WithParamInterface<int> {
 protected:
  UpdateRunTallTest() : UpdateRunTest(GetParam()) {}
};

// The screen during the merge, taken when the last entry is installed.
void CheckMergeScreen(UpdateRunTest& t, HeadlessKit& kit, int rows) {
  ASSERT_EQ(kit.Rows(), rows);
  std::vector<Cell> shot;
  Update().on_change = [&](const UpdateChange&) {
    shot.resize(static_cast<std::size_t>(rows) * 80);
    kit.ReadCells(1, 1, static_cast<int>(shot.size()), shot.data());
  };
  t.RunGiven();
  ASSERT_FALSE(shot.empty());
  const ScreenShot screen{shot};
  auto cell = [&](int row, int col) { return screen.At(row, col); };
  auto text = [&](int row, int col, int n) { return screen.Text(row, col, n); };
  // The main window spans the screen: no background shows in its corners.
  for (int r : {1, rows})
    for (int c : {1, 80}) EXPECT_NE(cell(r, c).ch, 0xB1) << r << "," << c;
  EXPECT_EQ(text(1, 28, 26), " KELP Disk Update Program ");
  EXPECT_EQ(text(4, 5, 17), "This program will");
  // The progress window, rows 15 to 19, columns 5 to 72, its title centred on row 15.
  EXPECT_NE(text(15, 1, 80).find(" Update KELP : KELP9708 "), std::string::npos);
  EXPECT_EQ(cell(15, 39).attr, ColourSlot(3));
  EXPECT_NE(cell(15, 5).ch, ' ');
  EXPECT_NE(cell(19, 72).ch, ' ');
  EXPECT_EQ(text(16, 7, 52), "4   STRINGS.KLP Subject of NEWONE.PAS               ");
  EXPECT_EQ(text(16, 59, 7), "Time : ");
  EXPECT_EQ(cell(16, 7).attr, ColourSlot(2));
  EXPECT_EQ(cell(17, 7).attr, ColourSlot(2));
  // The path line on row 22, the path in slot 4.
  // "KELP Path : ~C:\COLL" is 20 characters centred in 75 (27 spaces in
  // front, 28 behind); the mark takes no cell.
  EXPECT_EQ(text(22, 4, 74), std::string(27, ' ') + "KELP Path : C:\\COLL" + std::string(28, ' '));
  EXPECT_EQ(cell(22, 4).attr, ColourSlot(0));
  EXPECT_EQ(cell(22, 42).attr, ColourSlot(0));
  EXPECT_EQ(cell(22, 43).attr, ColourSlot(4));
  // The progress bar covers the obsolete-items line, 64 columns from column 7.
  EXPECT_EQ(text(17, 7, 64).find("Obsolete"), std::string::npos);
}

TEST_F(UpdateRunTest, MergeScreenKeepsItsFixedRows) {
  CheckMergeScreen(*this, kit_, 25);
}

TEST_P(UpdateRunTallTest, TallScreensKeepTheFixedRowsAndTheWindowSpansTheScreen) {
  CheckMergeScreen(*this, kit_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateRunTallTest, ::testing::Values(43, 50));

// The texts to install packed ahead on worker threads: a payload of packed
// and stored entries over four topics, two archives of the collection
// already holding some of them.
class PackedAheadRunTest : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    const std::string topics[] = {"CRC.KLP", "DOS.KLP", "STRINGS.KLP", "MATH.KLP"};
    codec_testing::ArchiveBuilder payload;
    for (int i = 1; i <= 30; ++i) {
      std::string text = PascalSource(i, 200 + 157 * static_cast<std::size_t>(i)) + "\x1a";
      if (i == 3) text.clear();
      if (i == 5) text.pop_back();                          // no end mark: one is added
      if (i == 7) text.insert(text.size() / 2, 1, '\x1a');  // a Ctrl-Z inside
      if (i == 9) {                                         // does not pack: stored
        text.resize(2500);
        for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>(k * 7919 % 251);
      }
      codec_testing::EntrySpec e;
      e.name = Numbered(i, "NEW");
      e.data = codec_testing::ToBytes(text);
      e.method = i == 11 ? '0' : 'a';
      e.entry_key = 0x5000u + static_cast<std::uint32_t>(i);
      e.topic = topics[i % 4];
      e.subject = "Packed ahead " + std::to_string(i);
      payload.Add(e);
      texts_.push_back(text);
    }
    WriteProgram(codec_testing::ToString(payload.Finish("KELP FILES AFTER : 05/31/97")));
  }
  static std::string Numbered(int n, const char* stem) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d.PAS", stem, n);
    return name;
  }
  // The collection before each run: CRC.KLP holds payload entries 4 and 8
  // under other names among old ones, DOS.KLP entry 5; the others are new.
  void WriteCollection() {
    std::filesystem::remove_all(drive_.Host("coll"));
    auto present = [&](int i, const std::string& topic) {
      return Snippet{Numbered(i, "OLD"), topic, "Present", 0x5000u + static_cast<std::uint32_t>(i),
                     texts_[static_cast<std::size_t>(i - 1)]};
    };
    std::vector<Snippet> crc = NumberedSnippets(2, "CRC.KLP", 50);
    crc.push_back(present(4, "CRC.KLP"));
    crc.push_back(present(8, "CRC.KLP"));
    WriteTopic("CRC.KLP", SnippetArchiveBytes(crc, "16/32 BIT CRC ROUTINES"));
    WriteTopic("DOS.KLP",
               SnippetArchiveBytes({present(5, "DOS.KLP")}, "DOS & ENVIRONMENT ROUTINES"));
  }
  // A whole run on jobs threads from the collection as WriteCollection
  // makes it, in a process of its own (a run leaves the bytes behind the
  // texts of its last new entry's header to the next); the collection's
  // files after it.
  std::map<std::string, std::string> RunOn(unsigned jobs) {
    WriteCollection();
    Reset();
    UpdateRunOptions().jobs = jobs;
    EXPECT_EXIT(
        {
          Update().program_file = "C:\\PROG.EXE";
          UpdateRunOptions().answer = PathAnswer::kGiven;
          UpdateRunOptions().directory = "C:\\COLL";
          std::_Exit(RunUpdateSteps() == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << jobs << " threads";
    return Tree(drive_.Host("coll"));
  }
  // The names of a topic archive after a run.
  std::size_t EntriesOf(const std::string& file) { return Contents(file).Names().size(); }

  std::vector<std::string> texts_;
};

TEST_F(PackedAheadRunTest, ArchivesAreThoseOfARunOnOneThread) {
  const auto one = RunOn(1);
  // Entries 4, 8 and 5 were found present; every other one went in.
  EXPECT_EQ(EntriesOf("CRC.KLP"), 2u + 2u + 5u);
  EXPECT_EQ(EntriesOf("DOS.KLP"), 1u + 7u);
  EXPECT_EQ(EntriesOf("STRINGS.KLP"), 8u);
  EXPECT_EQ(EntriesOf("MATH.KLP"), 7u);
  for (unsigned jobs : {2u, 4u, 0u}) EXPECT_EQ(RunOn(jobs), one) << jobs << " threads";
}

// Random collections and payloads, each from its seed: archives with stale
// counts (near 65535 too), entry names in two letter cases, titles, the
// obsolete entries anywhere, keys shared between the collection and the
// payload and within the payload, archive names in two letter cases. The
// dry run's plan is the real run's changes, the dry run changes nothing,
// and a second run changes nothing.
class RandomCollectionTest : public UpdateRunTest {
 protected:
  // The change as both runs tell it, the archive by its host name then.
  static std::string Told(const UpdateChange& c) {
    return std::to_string(static_cast<int>(c.kind)) + " " + c.archive_host + " " +
           c.topic_file.str() + " " + c.entry_name.str() + " " + c.new_name.str() + " " +
           std::to_string(c.key) + (c.archive_created ? " created" : "") +
           (c.archive_erased ? " erased" : "") + " " + c.reason.str();
  }
  std::vector<std::string> RunTelling(bool dry) {
    Reset();
    std::vector<std::string> told;
    Update().on_change = [&](const UpdateChange& c) { told.push_back(Told(c)); };
    UpdateRunOptions().dry_run = dry;
    UpdateRunOptions().jobs = 1;
    Run(PathAnswer::kGiven);
    UpdateRunOptions().dry_run = false;
    const UpdateCounts& n = Update().counts;
    told.push_back("counts " + std::to_string(n.removed) + " " + std::to_string(n.installed) +
                   " " + std::to_string(n.created) + " " + std::to_string(n.present) + " " +
                   std::to_string(n.skipped));
    return told;
  }
  // Makes the collection and the payload of seed.
  void Make(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    struct Topic {
      const char* file;
      std::vector<std::uint32_t> obsolete;
    };
    const Topic topics[] = {{"CRC.KLP", {}},
                            {"DOS.KLP", {0x37FD6EB2}},
                            {"MISC.KLP", {0xEAC4C320}},
                            {"EGAVGA.KLP", {0xB18CA8C3, 0xA46D027C}},
                            {"SORTING.KLP", {0xEE2ECC1E, 0x65882E33}},
                            {"STRINGS.KLP", {}}};
    // Keys the collection and the payload share.
    const std::uint32_t pool[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105};
    std::filesystem::remove_all(drive_.Host("coll"));
    std::filesystem::create_directories(drive_.Host("coll"));
    for (const Topic& t : topics) {
      if (pick(3) == 0) continue;
      std::vector<Snippet> entries;
      // An obsolete key under two names loses the second only at the next
      // run; under one name, in either letter case, it goes at once.
      std::map<std::uint32_t, int> obsolete_number;
      const int count = pick(6);
      for (int i = 0; i < count; ++i) {
        int number = 1 + pick(7);
        std::uint32_t key = pool[pick(6)];
        if (!t.obsolete.empty() && pick(3) == 0) {
          key = t.obsolete[pick(static_cast<int>(t.obsolete.size()))];
          number = obsolete_number.emplace(key, number).first->second;
        }
        char name[16];
        std::snprintf(name, sizeof name, pick(4) == 0 ? "%04d.pas" : "%04d.PAS", number);
        if (pick(4) == 0) key = 0x9000u + static_cast<std::uint32_t>(pick(1000));
        entries.push_back({name, t.file, "Old " + std::to_string(i), key,
                           "program Old" + std::to_string(i) + ";\r\nend.\r\n\x1a"});
      }
      const char* titles[] = {"UNTITLED", "MY OWN TITLE", "16/32 BIT CRC ROUTINES"};
      const std::string title = titles[pick(3)];
      int header_count = -1;  // the number of entries
      switch (pick(6)) {
        case 0: header_count = count + 1 + pick(5); break;
        case 1: header_count = pick(count + 1); break;
        case 2: header_count = 65534 + pick(2); break;
        default: break;
      }
      const bool with_header = pick(8) != 0;
      std::string file = t.file;
      if (pick(5) == 0) std::transform(file.begin(), file.end(), file.begin(), ::tolower);
      if (entries.empty() && pick(2) == 0) continue;
      WriteTopic(file, SnippetArchiveBytes(entries, title, header_count, with_header || entries.empty()));
      // Now and then a second archive whose name differs in letter case only.
      if (pick(6) == 0 && !entries.empty()) {
        std::string other = t.file;
        other[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(other[0])));
        if (other == file) other[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(other[1])));
        std::rotate(entries.begin(), entries.begin() + 1, entries.end());
        entries.pop_back();
        WriteTopic(other, SnippetArchiveBytes(entries, "OTHER CASE"));
      }
    }
    std::vector<Snippet> payload;
    const int entries = 1 + pick(7);
    for (int i = 0; i < entries; ++i) {
      const Topic& t = topics[pick(6)];
      std::uint32_t key = pool[pick(6)];
      if (pick(3) == 0) key = 0x7000u + static_cast<std::uint32_t>(i);
      payload.push_back(Payload("P" + std::to_string(i) + ".PAS", t.file, key));
    }
    WriteProgram(payload);
  }
};

TEST_F(RandomCollectionTest, TheDryRunsPlanIsTheRealRunsChangesAndASecondRunChangesNothing) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Make(seed);
    const auto before = Tree(drive_.root());
    const std::vector<std::string> plan = RunTelling(true);
    ASSERT_EQ(Tree(drive_.root()), before);
    const std::vector<std::string> changes = RunTelling(false);
    ASSERT_EQ(plan, changes);
    const auto after = Tree(drive_.Host("coll"));
    const std::vector<std::string> again = RunTelling(false);
    ASSERT_EQ(Tree(drive_.Host("coll")), after);
    for (const std::string& c : again) {
      EXPECT_FALSE(c.starts_with(std::to_string(static_cast<int>(ChangeKind::kRemoved)) + " ")) << c;
      EXPECT_FALSE(c.starts_with(std::to_string(static_cast<int>(ChangeKind::kInstalled)) + " ")) << c;
    }
  }
}

// Fault: a worker thread that could not start (too little memory, too many
// tasks) ended the run with an uncaught exception after the obsolete
// entries were gone, leaving the work directory. The texts are then packed
// on the caller's thread: the archives are those of a run on one thread.
TEST_F(PackedAheadRunTest, AWorkerThreadThatCannotStartLeavesThePackingToTheCallersThread) {
  if (geteuid() != 0)
    GTEST_SKIP() << "limiting the tasks of a user of its own needs root; the test runs as uid "
                 << geteuid();
  const auto one = RunOn(1);
  WriteCollection();
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  Reset();
  UpdateRunOptions().jobs = 4;
  // A user id of this test's own, whose one task is the run: no thread can start.
  constexpr uid_t kUser = 62525;
  EXPECT_EXIT(
      {
        for (const auto& e : std::filesystem::recursive_directory_iterator(drive_.root()))
          if (lchown(e.path().c_str(), kUser, kUser) != 0) std::_Exit(4);
        if (chown(drive_.root().c_str(), kUser, kUser) != 0 || setgid(kUser) != 0 ||
            setuid(kUser) != 0)
          std::_Exit(5);
        rlimit one_task{};
        one_task.rlim_cur = one_task.rlim_max = 1;
        if (setrlimit(RLIMIT_NPROC, &one_task) != 0) std::_Exit(6);
        Update().program_file = "C:\\PROG.EXE";
        UpdateRunOptions().answer = PathAnswer::kGiven;
        UpdateRunOptions().directory = "C:\\COLL";
        std::_Exit(RunUpdateSteps() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(TopicExists("MISC.KLP"));
  std::filesystem::remove(drive_.Host("coll/MISC.KLP"));
  EXPECT_EQ(Tree(drive_.Host("coll")), one);
  // No work directory is left behind.
  for (const auto& e : std::filesystem::directory_iterator(drive_.root()))
    EXPECT_FALSE(e.is_directory() && e.path().filename() != "coll") << e.path();
}

// A second run finds everything present: nothing changes on any number of threads.
TEST_F(PackedAheadRunTest, ASecondRunChangesNothingOnAnyNumberOfThreads) {
  RunOn(1);
  const auto installed = Tree(drive_.Host("coll"));
  for (unsigned jobs : {1u, 4u}) {
    Reset();
    UpdateRunOptions().jobs = jobs;
    RunGiven();
    EXPECT_EQ(Tree(drive_.Host("coll")), installed) << jobs << " threads";
    EXPECT_EQ(Update().counts.present, 30) << jobs << " threads";
    EXPECT_EQ(Update().counts.installed, 0) << jobs << " threads";
  }
}

// A user's file under the temporary name of MATH.KLP's rewrite stops the
// run at the first entry of MATH.KLP, with the message, the exit code and
// the collection of the run on one thread.
TEST_F(PackedAheadRunTest, AnAddThatFailsStopsWhereTheRunOnOneThreadStops) {
  std::map<std::string, std::string> after[2];
  const unsigned jobs[2] = {1, 4};
  for (int n = 0; n < 2; ++n) {
    WriteCollection();
    WriteTopic("MATH.KLP",
               SnippetArchiveBytes(NumberedSnippets(1, "MATH.KLP", 90), "MATH ROUTINES"));
    drive_.WriteFile("coll/MATH.)2(", "a file of the user's");
    Reset();
    UpdateRunOptions().jobs = jobs[n];
    EXPECT_EXIT(RunGiven(), ::testing::ExitedWithCode(1),
                "^ERROR : KELP file\\. File access denied\n")
        << jobs[n] << " threads";
    after[n] = Tree(drive_.Host("coll"));
  }
  EXPECT_EQ(after[1], after[0]);
  EXPECT_EQ(after[0].at("MATH.)2("), "a file of the user's");
  EXPECT_TRUE(after[0].contains("STRINGS.KLP"));
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// Paths of every length around the prompt's field and the 79 characters of
// a path, typed and taken with Enter: the field keeps the first 43
// characters, and the run ends normally with what they name.
TEST_F(UpdateRunTest, PathsOfEveryLengthTypedAtThePromptEndTheRunNormally) {
  for (const std::size_t length : {60u, 70u, 71u, 72u, 73u, 78u, 79u, 80u, 90u, 120u}) {
    SCOPED_TRACE(length);
    Reset();
    std::filesystem::remove_all(drive_.Host("coll"));
    std::string dir = "c:\\coll\\";
    dir += std::string(length - dir.size() - 1, 'd');
    dir += '\\';
    std::filesystem::create_directories(drive_.Host("coll/" + dir.substr(8, dir.size() - 9)));
    kit_.PushText(dir);
    kit_.PushKey(kEnterKey);
    Run(PathAnswer::kPrompt);
    EXPECT_FALSE(PayloadFileLeft());
    EXPECT_EQ(Update().collection_dir, UpperCaseText(dir.substr(0, 43)));
  }
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// At the prompt, a wait for another writer shows on row 18 of the progress
// window, and the row is as before once the lock is taken.
TEST_F(UpdateRunTest, TheWaitLineLeavesTheProgressWindowAsItWasOnceTheLockIsTaken) {
  WriteTopic("MISC.KLP", SnippetArchiveBytes({Payload("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  const std::filesystem::path dir = drive_.Host("coll");
  const pid_t writer = StartLockHolder(dir, 300);
  ASSERT_GT(writer, 0);
  std::string at_removal;
  Update().on_change = [&](const UpdateChange& change) {
    if (change.kind == ChangeKind::kRemoved) at_removal = kit_.RowText(18);
  };
  kit_.PushText("c:\\coll");
  kit_.PushKey(kEnterKey);
  Run(PathAnswer::kPrompt);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(Update().counts.removed, 1);
  EXPECT_EQ(at_removal.substr(6, 62), std::string(62, ' ')) << at_removal;
}

}  // namespace
}  // namespace kelp::testing
