// The update program in a real terminal: kelp-update with a payload of 160
// corpus snippets over 34 topics runs inside tmux on a collection of its own
// drive C:, and the pane, the exit code and the files on disk are checked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/update_fixture.h"
#include "tmux_session.h"
#include "update_screen.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

// The update program with the month's payload, built once for all tests.
const fs::path& MonthProgram() {
  static const fs::path program = [] {
    const fs::path dir = fs::temp_directory_path() / ("kelp-e2e-update-" + std::to_string(getpid()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("kelp-e2e-update-" + std::to_string(getpid())), ec);
    });
    if (MonthPayload().entries.empty()) return fs::path();
    return BuildUpdateProgram(UpdateProgram(), dir, MonthPayload());
  }();
  return program;
}

// One run's world: drive C: is a fresh directory holding the program's
// working directory C:\WORK and the collection C:\KELP, which KELP proposes.
class UpdateInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (MonthPayload().entries.empty()) GTEST_SKIP() << "the Free Pascal sources are not installed";
    if (MonthProgram().empty()) GTEST_SKIP() << "kelp-update is not built";
    char tmpl[] = "/tmp/kelp-e2e-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(Work());
    fs::create_directories(Collection());
  }
  void TearDown() override {
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  fs::path Work() const { return root_ / "WORK"; }
  // MISC.KLP holding one obsolete entry alone: a run that goes on removes it.
  void WriteObsoleteArchive() const {
    codec_testing::ArchiveBuilder b;
    codec_testing::EntrySpec obsolete;
    obsolete.topic = "MISC.KLP";
    obsolete.entry_key = 0xEAC4C320;
    obsolete.data = codec_testing::ToBytes("program old;\r\nbegin\r\nend.\r\n\x1a");
    b.Add(obsolete);
    WriteHostFile(Collection() / "MISC.KLP", codec_testing::ToString(b.Finish("ANYTHING")));
  }
  fs::path Collection() const { return root_ / "KELP"; }

  // Starts the program in a terminal of rows rows; returns when its prompt shows.
  void Start(int rows = 25) {
    session_ = std::make_unique<TmuxSession>("xterm-256color", 80, rows);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitFor("kelp$"));
    session_->Type("cd " + Quote(Work().string()) + " && KELP_DRIVE_C=" + Quote(root_.string()) +
                   " KELP='C:\\KELP' " + Quote(MonthProgram().string()) + "; echo EXIT=$?");
    ASSERT_TRUE(session_->WaitFor(" KELP Files Path : C:\\KELP\\", 60000)) << session_->Capture();
  }
  // Waits for the shell to come back with the exit line; the terminal restored.
  void ExpectEnd(const std::string& exit_line, int timeout_ms = 120000) {
    ASSERT_TRUE(session_->WaitFor(exit_line, timeout_ms)) << session_->Capture();
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");
  }
  // A run that reached the clean-up erased the payload data file.
  void ExpectCleanEnd(int timeout_ms = 120000) {
    ExpectEnd("EXIT=0", timeout_ms);
    EXPECT_FALSE(fs::exists(Work() / "KELP9708.DDD")) << "the payload data file stays";
  }
  // Runs the whole update at the prompt's proposal.
  void RunToTheEnd() {
    Start();
    session_->Keys("Enter");
    ExpectCleanEnd();
  }
  static std::vector<std::string> Mismatches(const ScreenModel& want, const std::string& capture) {
    return want.Differences(ParsePane(capture));
  }
  // Expects the pane to come to show want. A screen goes out row by row, so
  // a capture taken as its first rows show may still lack the last ones.
  void ExpectScreen(const ScreenModel& want) {
    std::string pane;
    session_->WaitUntil([&](const std::string& p) { return Mismatches(want, p).empty(); }, kWaitMs,
                        true, &pane);
    EXPECT_EQ(Mismatches(want, pane), std::vector<std::string>()) << session_->Capture();
  }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }

  fs::path root_;
  std::unique_ptr<TmuxSession> session_;
};

class UpdateScreenInTmux : public UpdateInTmux, public ::testing::WithParamInterface<int> {};

// A damaged topic archive: a sound first entry, then a header whose checksum is wrong.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string DamagedArchive(const std::string& topic) {
  codec_testing::ArchiveBuilder b;
  codec_testing::EntrySpec e;
  e.topic = topic;
  e.data = codec_testing::ToBytes("program one;\r\nend.\r\n\x1a");
  b.Add(e);
  e.name = "0002.PAS";
  e.data = codec_testing::ToBytes("program two;\r\nend.\r\n\x1a");
  b.Add(e);
  codec_testing::Bytes bytes = b.Finish("DAMAGED");
  bytes[b.entries()[1].header_offset + 40] ^= 0x55;
  return codec_testing::ToString(bytes);
}

TEST_P(UpdateScreenInTmux, ScreensFollowTheFixedLayoutAndADamagedArchiveStopsTheRun) {
  const int rows = GetParam();
  const Payload& payload = MonthPayload();
  const PayloadEntry& last = payload.entries.back();
  // The last entry's topic archive is damaged: the run stops there with its
  // message over the screen of the last entry, and waits for a key.
  const std::string damaged = DamagedArchive(last.topic);
  WriteHostFile(Collection() / last.topic, damaged);

  Start(rows);
  ExpectScreen(PromptScreen(rows, "C:\\KELP\\"));

  session_->Keys("Enter");
  const std::string message = "ERROR : BAD KELP file format";
  ASSERT_TRUE(session_->WaitFor(message, 120000)) << session_->Capture();
  const std::string entry_line = "160 " + last.topic + " " + last.subject;
  ScreenModel merge = MergeScreen(rows, "C:\\KELP\\", entry_line, "KELP9708");
  FatalMessage(merge, message);
  ExpectScreen(merge);
  // A run that went on without the key would have ended by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(session_->Capture().find("EXIT="), std::string::npos) << "the message waits for a key";

  session_->Keys("Space");
  ExpectEnd("EXIT=1");
  // The damaged archive is left as it was; everything before it stays installed.
  EXPECT_EQ(ReadHostFile(Collection() / last.topic), damaged);
  const auto archives = ReadCollection(Collection());
  std::size_t installed = 0;
  for (const auto& [topic, a] : archives) {
    if (topic == last.topic) continue;
    EXPECT_TRUE(a.complete) << topic;
    installed += a.entries.size();
  }
  EXPECT_EQ(installed, payload.entries.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateScreenInTmux, ::testing::Values(25, 50),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_rows";
                         });

TEST_F(UpdateInTmux, EnterInstallsEveryEntryAndASecondRunChangesNothing) {
  RunToTheEnd();
  const Payload& payload = MonthPayload();
  const auto archives = ReadCollection(Collection());
  EXPECT_EQ(archives.size(), PayloadTopics().size());
  std::map<std::string, int> numbers;
  for (const PayloadEntry& e : payload.entries) {
    auto it = archives.find(e.topic);
    ASSERT_NE(it, archives.end()) << e.topic;
    const StoredArchive& a = it->second;
    EXPECT_TRUE(a.complete) << e.topic;
    // Installed in payload order, numbered from 1 in each new archive.
    const int n = ++numbers[e.topic];
    ASSERT_LE(n, static_cast<int>(a.entries.size())) << e.topic;
    const StoredEntry& s = a.entries[n - 1];
    char name[32];
    std::snprintf(name, sizeof name, "%04d.PAS", n);
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(s.key, e.key) << e.name;
    EXPECT_EQ(s.topic, e.topic);
    EXPECT_EQ(s.subject, e.subject);
    EXPECT_EQ(s.author, "Some Author");
    EXPECT_EQ(s.keywords, "CRC,CHECK");
    EXPECT_EQ(s.time, 0x512C);
    EXPECT_EQ(s.date, 0x231E);
    EXPECT_TRUE(s.data == e.data) << e.name;
  }
  for (const auto& [topic, a] : archives) {
    EXPECT_EQ(a.entries.size(), static_cast<std::size_t>(numbers[topic])) << topic;
  }
  EXPECT_EQ(archives.at("CRC.KLP").title, "16/32 BIT CRC ROUTINES");
  EXPECT_EQ(archives.at("WIN-OS2.KLP").title, "WINDOWS & OS2 STUFF");
  EXPECT_EQ(archives.at("WIN-OS2.KLP").count, 1u);

  const auto before = Snapshot(root_);
  RunToTheEnd();
  EXPECT_TRUE(Snapshot(root_) == before) << "the second run changed a file";
}

TEST_F(UpdateInTmux, EscapeAtThePromptOrAMissingDirectoryChangesNothing) {
  // An archive with an obsolete entry: a run that went on would remove it.
  WriteObsoleteArchive();
  const auto before = Snapshot(root_);

  struct Case {
    const char* what;
    std::string typed;  // typed at the prompt first
    const char* key;    // the key that ends the prompt
  };
  const Case cases[] = {
      {"Escape", "", "Escape"},
      {"Down arrow", "", "Down"},
      {"a path that does not exist", "C:\\NOWHERE", "Enter"},
      {"a typed path of 72 characters, longer than the field",
       "C:\\KELP\\" + std::string(64, 'X'), "Enter"},
  };
  for (const Case& c : cases) {
    Start();
    if (!c.typed.empty()) session_->Literal(c.typed);
    session_->Keys(c.key);
    ExpectCleanEnd(60000);
    EXPECT_TRUE(Snapshot(root_) == before) << c.what;
    session_.reset();
  }
}

// The break key at the prompt and during the merge: exit code 255 through
// the run's clean-up, so that neither the payload file nor the work
// directory stays, every archive is whole, and the terminal comes back.
TEST_F(UpdateInTmux, TheBreakKeyEndsWith255AndLeavesNoFileOfTheRun) {
  const auto before = Snapshot(Collection());
  struct Case {
    const char* what;
    bool enter_first;
  };
  const Case cases[] = {{"at the prompt", false}, {"during the merge", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    if (c.enter_first) {
      session_->Keys("Enter");
      ASSERT_TRUE(session_->WaitFor(" Update KELP : KELP9708 ", 60000)) << session_->Capture();
    }
    session_->Keys("C-c");
    ExpectEnd("EXIT=255", 60000);
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(Work())) left.push_back(f.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
    if (!c.enter_first) {
      EXPECT_TRUE(Snapshot(Collection()) == before);
    }
    for (const auto& [name, a] : ReadCollection(Collection())) EXPECT_TRUE(a.complete) << name;
    for (const auto& f : fs::directory_iterator(Collection()))
      EXPECT_EQ(f.path().extension(), ".KLP") << f.path();
    session_.reset();
  }
}

// Once the terminal is back, the run says on standard output what it did and
// where, or that it changed nothing.
TEST_F(UpdateInTmux, TheRunSaysWhatItDidOnceTheTerminalIsBack) {
  const std::string where = " in " + Collection().string() + " (C:\\KELP\\), from the KELP variable";
  struct Case {
    const char* what;
    const char* typed;
    const char* key;
    std::string said;
  };
  const Case cases[] = {
      {"Enter on the proposal", "", "Enter",
       "0 obsolete entries removed, 160 entries installed, 34 archives created, 0 entries "
       "already present, 0 entries skipped" + where},
      {"Enter again", "", "Enter",
       "0 obsolete entries removed, 0 entries installed, 0 archives created, 160 entries "
       "already present, 0 entries skipped" + where},
      {"Escape", "", "Escape", "nothing changed: left at the prompt"},
      {"a path that does not exist", "C:\\NOWHERE", "Enter", "nothing changed: no such directory"},
  };
  for (const Case& c : cases) {
    Start();
    if (*c.typed) session_->Literal(c.typed);
    session_->Keys(c.key);
    ExpectCleanEnd();
    // The line stands on the shell's screen, just before the exit status
    // (the pane wraps it at 80 columns).
    std::string shown = session_->Capture();
    std::erase(shown, '\n');
    EXPECT_NE(shown.find(c.said + "EXIT=0"), std::string::npos)
        << c.what << "\n" << session_->Capture();
    session_.reset();
  }
}

// While another program holds the collection's writers' lock, the screen
// shows the progress window with the obsolete-items line and a line saying
// that the run waits; the run goes on once the lock is free.
TEST_F(UpdateInTmux, TheScreenShowsTheObsoleteItemsLineAndTheWaitForAnotherWriter) {
  WriteObsoleteArchive();
  const int fd = open(Collection().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Start();
  session_->Keys("Enter");
  const std::string wait = "Waiting for another program writing to the collection ...";
  const bool waiting = session_->WaitUntil([&](const std::string& pane) {
    return pane.find(wait) != std::string::npos &&
           pane.find(" ..  Updating/Deleteing Obsolete Items ..") != std::string::npos &&
           pane.find(" Update KELP : KELP9708 ") != std::string::npos &&
           pane.find("KELP Path : C:\\KELP\\") != std::string::npos;
  });
  const std::string at_wait = session_->Capture();
  close(fd);
  EXPECT_TRUE(waiting) << at_wait;
  // The wait line is on row 18, in the progress window.
  const std::vector<std::string> rows = SplitLines(at_wait);
  ASSERT_GE(rows.size(), 18u) << at_wait;
  EXPECT_NE(rows[17].find(wait), std::string::npos) << at_wait;
  ExpectCleanEnd();
  // The run went on: the obsolete entry is gone, the payload's are there.
  const auto archives = ReadCollection(Collection());
  ASSERT_TRUE(archives.count("MISC.KLP"));
  for (const StoredEntry& e : archives.at("MISC.KLP").entries) EXPECT_NE(e.key, 0xEAC4C320u);
  EXPECT_EQ(archives.size(), PayloadTopics().size());
}

}  // namespace
}  // namespace kelp::testing
