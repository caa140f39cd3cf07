// The whole update program where others share its directories: runs at
// once from one current directory or several, the termination signals, and
// READER.INI beside a program whose path holds READ. Runs go without a
// terminal (--collection), their output thrown away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The release build's program when it is at least as new as this build's
// (many runs fit in the test's time), else this build's.
fs::path RunProgram() {
  const fs::path fast = KELP_SOURCE_DIR "/build/release/tools/kelp_update/kelp-update";
  std::error_code ec;
  if (fs::exists(fast, ec) && fs::last_write_time(fast, ec) >= fs::last_write_time(UpdateProgram(), ec))
    return fast;
  return UpdateProgram();
}

// Starts program with args in work, its output thrown away.
pid_t Spawn(const fs::path& program, const fs::path& work, const fs::path& drive_c,
            const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("KELP_DRIVE_C", drive_c.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// How the process ended: its exit code, or 1000 + the signal that killed it.
int Ended(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// What a collection holds, archive by archive: whole or not, its title, and
// its entries by name and key.
using Summary = std::map<std::string, std::tuple<bool, std::string, std::vector<std::pair<std::string, std::uint32_t>>>>;
Summary SummaryOf(const fs::path& dir) {
  Summary out;
  for (const auto& [name, a] : ReadCollection(dir)) {
    auto& [complete, title, entries] = out[name];
    complete = a.complete;
    title = a.title;
    for (const StoredEntry& e : a.entries) entries.emplace_back(e.name, e.key);
  }
  return out;
}

bool WaitForExtension(const fs::path& dir, const std::string& extension,
                      std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      if (it->path().extension() == extension) return true;
  }
  return false;
}

class HostSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
    payload_ = CorpusPayload(24, 6, 6000);
    if (payload_.entries.empty()) GTEST_SKIP() << "the Free Pascal sources are not installed";
    program_ = BuildUpdateProgram(RunProgram(), drive_.Host("bin"), payload_);
    ASSERT_FALSE(program_.empty());
    for (int i = 0; i < 5; ++i) fs::create_directories(drive_.Host("work" + std::to_string(i)));
    WriteStartingCollection(drive_.Host("start"), payload_);
  }
  void FreshCollection() {
    std::error_code ec;
    fs::remove_all(drive_.Host("KELP"), ec);
    fs::copy(drive_.Host("start"), drive_.Host("KELP"));
  }
  pid_t Start(const std::string& work, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--collection", "C:\\KELP"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(program_, drive_.Host(work), drive_.root(), args);
  }
  Summary Reference() {
    FreshCollection();
    EXPECT_EQ(Ended(Start("work0")), 0);
    return SummaryOf(drive_.Host("KELP"));
  }
  // What runs leave where they must leave nothing: entries in the current
  // directories, temporary names and other files in the collection.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (int i = 0; i < 5; ++i)
      for (const auto& f : fs::directory_iterator(drive_.Host("work" + std::to_string(i))))
        left.push_back(f.path().string());
    for (const auto& f : fs::directory_iterator(drive_.Host("KELP")))
      if (f.path().extension() != ".KLP") left.push_back(f.path().string());
    return left;
  }
  // The first topic of the payload gets an archive large enough that its
  // rewrite takes a while: stored entries of random bytes.
  void AddLargeArchive() {
    std::mt19937 random(11);
    std::vector<FixtureEntry> entries;
    for (int i = 1; i <= 16; ++i) {
      std::string data(1 << 20, '\0');
      for (char& c : data) c = static_cast<char>(random());
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", i);
      entries.push_back({name, data, "Large", "Someone", 0x231E, 0xC0000000u + i});
    }
    const std::string title = "ANSI CONTROL & OUTPUT";
    WriteHostFile(drive_.Host("start") / payload_.entries.at(0).topic,
                  ArchiveBytes(entries, &title));
  }

  static std::string Base() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  }
  TempDrive drive_{'C', false, Base()};
  Payload payload_;
  fs::path program_;
};

// Two, three and five runs at once, from one current directory or from one
// each, round after round: every run ends with exit code 0 and the
// collection is that of one run, with nothing left behind.
TEST_F(HostSafety, ManyRunsAtOnceAllEndWellWithTheResultOfOneRun) {
  const Summary reference = Reference();
  ASSERT_FALSE(reference.empty());
  const int sizes[] = {2, 3, 5};
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> stagger(0, 5000);
  for (int round = 0; round < 30; ++round) {
    const int runs = sizes[round % 3];
    const bool one_directory = (round / 3) % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(runs) + " runs " +
                 (one_directory ? "from one directory" : "from one directory each") +
                 ", seed " + std::to_string(seed));
    FreshCollection();
    std::vector<pid_t> pids;
    for (int i = 0; i < runs; ++i) {
      pids.push_back(Start(one_directory ? "work0" : "work" + std::to_string(i)));
      std::this_thread::sleep_for(std::chrono::microseconds(stagger(random)));
    }
    for (pid_t pid : pids) EXPECT_EQ(Ended(pid), 0);
    EXPECT_EQ(SummaryOf(drive_.Host("KELP")), reference);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
    if (HasFailure()) return;
  }
}

// SIGTERM and SIGHUP end a run as the break key does: at its next safe
// point, through its clean-up, with exit codes 143 and 129; an archive
// being rewritten stays whole, and the next run completes the work.
TEST_F(HostSafety, TerminationSignalsEndTheRunThroughItsCleanUp) {
  AddLargeArchive();
  const Summary reference = Reference();
  ASSERT_EQ(LeftBehind(), std::vector<std::string>{});
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    FreshCollection();
    const pid_t pid = Start("work0");
    ASSERT_TRUE(WaitForExtension(drive_.Host("KELP"), ".)2(", std::chrono::milliseconds(20000)))
        << "no rewrite was met";
    kill(pid, c.signal);
    EXPECT_EQ(Ended(pid), c.code);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
    for (const auto& [name, a] : ReadCollection(drive_.Host("KELP")))
      EXPECT_TRUE(a.complete) << name;
    ASSERT_EQ(Ended(Start("work0")), 0);
    EXPECT_EQ(SummaryOf(drive_.Host("KELP")), reference);
  }
}

// Every READER.INI below a host directory.
std::vector<std::string> SettingsFilesBelow(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == "READER.INI") found.push_back(e.path().string());
  return found;
}

// A program whose path holds READ writes READER.INI at its end: only in a
// real run, never through a link (a file of its own takes the name), and a
// dry run writes none anywhere.
TEST_F(HostSafety, ReaderSettingsAreWrittenOnlyByARealRunAndNeverThroughALink) {
  const fs::path reader = BuildUpdateProgram(RunProgram(), drive_.Host("READBIN"), payload_);
  ASSERT_FALSE(reader.empty());
  program_ = reader;
  const fs::path victim = drive_.Host("victim.txt");
  const struct {
    const char* what;
    bool dry_run;
    bool link;
  } cases[] = {{"a dry run", true, false},
               {"a dry run with a link", true, true},
               {"a real run with a link", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCollection();
    for (const std::string& f : SettingsFilesBelow(drive_.root())) fs::remove(f);
    WriteHostFile(victim, "not settings");
    if (c.link) fs::create_symlink(victim, drive_.Host("work0/READER.INI"));
    const auto before = std::make_pair(Snapshot(drive_.Host("KELP")), Snapshot(drive_.Host("work0")));
    const int code = Ended(Start("work0", c.dry_run ? std::vector<std::string>{"--dry-run"}
                                                    : std::vector<std::string>{}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadHostFile(victim), "not settings");
    if (c.dry_run) {
      EXPECT_EQ(std::make_pair(Snapshot(drive_.Host("KELP")), Snapshot(drive_.Host("work0"))), before);
      EXPECT_EQ(SettingsFilesBelow(drive_.root()),
                c.link ? std::vector<std::string>{drive_.Host("work0/READER.INI").string()}
                       : std::vector<std::string>{});
      EXPECT_EQ(fs::is_symlink(drive_.Host("work0/READER.INI")), c.link);
    } else {
      EXPECT_FALSE(fs::is_symlink(drive_.Host("work0/READER.INI")));
      EXPECT_TRUE(fs::is_regular_file(drive_.Host("work0/READER.INI")));
      EXPECT_NE(ReadHostFile(drive_.Host("work0/READER.INI")).find("KELPDIR="), std::string::npos);
    }
    std::error_code ec;
    fs::remove(drive_.Host("work0/READER.INI"), ec);
  }
}

}  // namespace
}  // namespace kelp::testing
