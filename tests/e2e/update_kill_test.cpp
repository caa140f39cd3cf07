// Crash safety of the whole update: the run without a terminal is killed
// with SIGKILL at random moments, each time followed by a run to its end;
// the collection must then be that of a run that was never interrupted. The
// break key (SIGINT) ends a run through its clean-up, during a rewrite too,
// and two runs at once on one collection both end with that result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "archive/rewrite_fixture.h"
#include "tools/tool_runner.h"
#include "platform/dos_writer_lock.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The release build's program when the tree has one (many runs fit in the
// test's time), else this build's.
fs::path KillTestProgram(bool* release) {
  const fs::path fast = KELP_SOURCE_DIR "/build/release/tools/kelp_update/kelp-update";
  std::error_code ec;
  *release = fs::exists(fast, ec) &&
             fs::last_write_time(fast, ec) >= fs::last_write_time(UpdateProgram(), ec) - std::chrono::hours(1);
  return *release ? fast : UpdateProgram();
}

// Starts program --collection dir in work, its output thrown away.
pid_t Spawn(const fs::path& program, const fs::path& work, const fs::path& drive_c,
            const std::string& collection) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("KELP_DRIVE_C", drive_c.c_str(), 1);
    execl(program.c_str(), program.c_str(), "--collection", collection.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What identifies an entry: its name, key, catalogue fields, time stamp,
// attribute, sizes, data check and packed bytes (the same text packs to the
// same bytes), read without decoding.
struct EntryFacts {
  std::string name, topic, subject, author, keywords, packed;
  std::uint32_t key = 0, unpacked = 0;
  std::uint16_t time = 0, date = 0, attribute = 0, crc = 0;
  bool operator==(const EntryFacts&) const = default;
};

struct ArchiveFacts {
  bool complete = false;  // walked to the terminator, the archive header last, its count right
  std::string title;
  std::vector<EntryFacts> entries;
  bool operator==(const ArchiveFacts&) const = default;
};

std::map<std::string, ArchiveFacts> ReadCollectionHeaders(const fs::path& dir) {
  std::map<std::string, ArchiveFacts> out;
  dos::MapDrive('K', dir.string());
  for (const auto& f : fs::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    ArchiveFacts& a = out[name];
    const std::string bytes = ReadHostFile(f.path());
    ResetArchiveUnit();
    OpenArchive(PathText("K:\\" + name), dos::OpenMode::kRead);
    if (ArchiveStatus() != kOk) continue;
    ArchiveHeader h;
    ReadArchiveHeader(h);
    const bool has_header = ArchiveStatus() == kOk;
    a.title = std::string(h.Title().view());
    ArchiveStatus() = kOk;
    EntryHeader eh;
    std::uint32_t data = 0;
    while (ReadEntryHeader(eh, data)) {
      EntryFacts e{std::string(eh.Name().view()), std::string(eh.TopicFile().view()),
                   std::string(eh.Subject().view()), std::string(eh.Author().view()),
                   std::string(eh.Keywords().view()), bytes.substr(data, eh.PackedSize()),
                   eh.EntryKey(), eh.UnpackedSize(), eh.FileTime(), eh.FileDate(),
                   eh.Attribute(), eh.DataCrc()};
      a.entries.push_back(std::move(e));
    }
    const bool walked = ArchiveStatus() == kOk;
    const std::uint32_t end = walked ? FindArchiveEnd() : 0;
    a.complete = walked && has_header && bytes.size() == end + kArchiveHeaderSize &&
                 h.EntryCount() == a.entries.size();
  }
  ResetArchiveUnit();
  dos::MapDrive('K', std::string());
  return out;
}

class UpdateKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
    payload_ = CorpusPayload(24, 6, 6000);
    if (payload_.entries.empty()) GTEST_SKIP() << "the Free Pascal sources are not installed";
    program_ = BuildUpdateProgram(KillTestProgram(&release_), drive_.Host("bin"), payload_);
    ASSERT_FALSE(program_.empty());
    fs::create_directories(drive_.Host("work"));
    WriteStartingCollection(drive_.Host("start"), payload_);
  }

  void FreshCollection() {
    std::error_code ec;
    fs::remove_all(drive_.Host("KELP"), ec);
    fs::copy(drive_.Host("start"), drive_.Host("KELP"));
  }
  int RunToTheEnd() {
    return Wait(Spawn(program_, drive_.Host("work"), drive_.root(), "C:\\KELP"));
  }
  // The result of a run that is never interrupted, by archive.
  std::map<std::string, ArchiveFacts> Reference() {
    FreshCollection();
    EXPECT_EQ(RunToTheEnd(), 0);
    return ReadCollectionHeaders(drive_.Host("KELP"));
  }
  // Names a run leaves where it must leave none: its files in a current
  // directory, temporary names in the collection.
  std::vector<std::string> LeftBehind(const std::vector<fs::path>& work_dirs) const {
    std::vector<std::string> left;
    for (const fs::path& dir : work_dirs)
      for (const auto& f : fs::directory_iterator(dir)) left.push_back(f.path().string());
    for (const auto& f : fs::directory_iterator(drive_.Host("KELP"))) {
      const std::string ext = f.path().extension().string();
      if (ext == ".)1(" || ext == ".)2(" || ext != ".KLP") left.push_back(f.path().string());
    }
    return left;
  }
  // The first topic of the payload gets an archive large enough that its
  // rewrite takes a while: stored entries of random bytes.
  void AddLargeArchive() {
    WriteHostFile(drive_.Host("start") / payload_.entries.at(0).topic,
                  LargeStoredArchive(7, 0xB0000000u, "ANSI CONTROL & OUTPUT"));
  }

  // In memory where the host has a tmpfs: a killed process leaves the page
  // cache as it was, so what a kill tests is the same, and flushes cost nothing.
  static std::string Base() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  }
  TempDrive drive_{'C', false, Base()};
  Payload payload_;
  fs::path program_;
  bool release_ = false;
};

TEST_F(UpdateKill, KilledRunsFollowedByAWholeRunGiveTheUninterruptedResult) {
  // The result of a run that is never interrupted, and how long one takes.
  FreshCollection();
  const auto started = Clock::now();
  ASSERT_EQ(RunToTheEnd(), 0);
  const auto run_time = Clock::now() - started;
  const auto reference = Snapshot(drive_.Host("KELP"));
  const auto reference_archives = ReadCollection(drive_.Host("KELP"));
  const auto reference_headers = ReadCollectionHeaders(drive_.Host("KELP"));
  ASSERT_FALSE(reference_archives.count("MISC.KLP"));
  for (const auto& [name, a] : reference_headers) EXPECT_TRUE(a.complete) << name;
  for (const auto& [name, a] : reference_archives) {
    EXPECT_TRUE(a.complete) << name;
    std::set<std::uint32_t> keys;
    for (const StoredEntry& e : a.entries) EXPECT_TRUE(keys.insert(e.key).second) << name;
    EXPECT_EQ(ReadHostFile(drive_.Host("KELP") / name), reference.at(name));
    RunResult test = RunTool(drive_, {"test", (drive_.Host("KELP") / name).string()});
    EXPECT_EQ(test.exit_code, 0) << test.err;
  }

  // A few hundred kills with the release build, fewer with this one, within about 25 s.
  const int kills = release_ ? 300 : 40;
  const auto budget = std::chrono::seconds(25);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(run_time * 1.2);
  std::uniform_int_distribution<long> moment(0, window.count());
  const auto begin = Clock::now();
  int done = 0, byte_equal = 0;
  for (; done < kills && (done < 20 || Clock::now() - begin < budget); ++done) {
    FreshCollection();
    const pid_t pid = Spawn(program_, drive_.Host("work"), drive_.root(), "C:\\KELP");
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    Wait(pid);
    // A new archive is put in place whole: a kill leaves no empty one (the
    // rewrite's own temporary names may stand empty; the next run clears them).
    for (const auto& f : fs::directory_iterator(drive_.Host("KELP"))) {
      if (f.path().extension() != ".KLP") continue;
      ASSERT_GT(fs::file_size(f.path()), 0u) << f.path() << ", kill " << done << ", seed " << seed;
    }
    ASSERT_EQ(RunToTheEnd(), 0) << "kill " << done << ", seed " << seed;
    const auto after = Snapshot(drive_.Host("KELP"));
    if (after == reference) {
      ++byte_equal;
      continue;
    }
    // Not byte for byte (the bytes behind the catalogue texts hold what the
    // run's header record held before): the same archives with the same entries.
    const auto headers = ReadCollectionHeaders(drive_.Host("KELP"));
    ASSERT_EQ(headers.size(), reference_headers.size()) << "kill " << done << ", seed " << seed;
    for (const auto& [name, a] : headers) {
      EXPECT_EQ(a, reference_headers.at(name)) << name << ", kill " << done << ", seed " << seed;
    }
    if (HasFailure()) break;
  }
  std::printf("%d kills of %s runs of %lld ms, %d giving the same bytes (seed %u)\n", done,
              release_ ? "release" : "this build's",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(run_time).count()),
              byte_equal, seed);
  std::string left;  // private directories of killed runs that no run removes
  for (const auto& f : fs::directory_iterator(drive_.Host("work")))
    if (f.is_directory()) left += " " + f.path().filename().string();
  EXPECT_EQ(left, "") << "work directories of killed runs left in the current directory";
  EXPECT_GE(done, 20);
  EXPECT_FALSE(fs::exists(drive_.Host("work/KELP9708.DDD")));
}

// Waits until a file with the extension stands in dir, or the time is up.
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

TEST_F(UpdateKill, TheBreakKeyEndsTheRunThroughItsCleanUpAndDuringARewriteLeavesTheArchiveWhole) {
  AddLargeArchive();
  const auto reference = Reference();
  ASSERT_TRUE(LeftBehind({drive_.Host("work")}).empty());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, 150000);
  struct Round {
    const char* what;
    bool during_rewrite;
  };
  const Round rounds[] = {{"during a rewrite", true},
                          {"during a rewrite", true},
                          {"at a random moment", false},
                          {"at a random moment", false}};
  int in_rewrite = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(std::string(r.what) + ", seed " + std::to_string(seed));
    FreshCollection();
    const pid_t pid = Spawn(program_, drive_.Host("work"), drive_.root(), "C:\\KELP");
    if (r.during_rewrite) {
      in_rewrite +=
          WaitForExtension(drive_.Host("KELP"), ".)2(", std::chrono::milliseconds(20000));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    }
    kill(pid, SIGINT);
    const int code = Wait(pid);
    // At a random moment the run may have ended before the key (0), or not
    // yet taken the key over (killed by it, before it made anything).
    EXPECT_TRUE(code == 255 || (!r.during_rewrite && (code == 0 || code == 128 + SIGINT)))
        << "exit code " << code;
    EXPECT_EQ(LeftBehind({drive_.Host("work")}), std::vector<std::string>{});
    for (const auto& [name, a] : ReadCollectionHeaders(drive_.Host("KELP")))
      EXPECT_TRUE(a.complete) << name;
    // The run after it completes the work.
    ASSERT_EQ(RunToTheEnd(), 0);
    EXPECT_EQ(ReadCollectionHeaders(drive_.Host("KELP")), reference);
    if (HasFailure()) break;
  }
  EXPECT_EQ(in_rewrite, 2) << "a rewrite was not met in time";
}

// A run that waits for another writer of the collection ends at the break
// key at once, through its clean-up, having changed nothing.
TEST_F(UpdateKill, TheBreakKeyEndsARunThatWaitsForAnotherWriter) {
  FreshCollection();
  const auto before = Snapshot(drive_.Host("KELP"));
  dos::MapDrive('K', drive_.Host("KELP").string());
  dos::WriterLock other;
  ASSERT_EQ(other.Acquire(PathText("K:\\CRC.KLP")), kOk);
  const pid_t pid = Spawn(program_, drive_.Host("work"), drive_.root(), "C:\\KELP");
  // The obsolete removal is the first change: the run waits for the lock there.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run did not wait";
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 255);
  other.Release();
  dos::MapDrive('K', std::string());
  EXPECT_EQ(Snapshot(drive_.Host("KELP")), before);
  EXPECT_EQ(LeftBehind({drive_.Host("work")}), std::vector<std::string>{});
}

// Two runs at once on one collection, each from its own current directory or
// both from the same one: both end 0, with the result of one uninterrupted run.
TEST_F(UpdateKill, TwoRunsAtOnceBothEndWithTheUninterruptedResult) {
  const auto reference = Reference();
  fs::create_directories(drive_.Host("work2"));
  const struct {
    const char* what;
    const char* second_dir;
  } cases[] = {{"from two directories", "work2"}, {"from one directory", "work"}};
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> stagger(0, 20000);
  for (const auto& c : cases) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round) + ", seed " +
                   std::to_string(seed));
      FreshCollection();
      const pid_t first = Spawn(program_, drive_.Host("work"), drive_.root(), "C:\\KELP");
      std::this_thread::sleep_for(std::chrono::microseconds(stagger(random)));
      const pid_t second = Spawn(program_, drive_.Host(c.second_dir), drive_.root(), "C:\\KELP");
      EXPECT_EQ(Wait(first), 0);
      EXPECT_EQ(Wait(second), 0);
      EXPECT_EQ(ReadCollectionHeaders(drive_.Host("KELP")), reference);
      EXPECT_EQ(LeftBehind({drive_.Host("work"), drive_.Host("work2")}),
                std::vector<std::string>{});
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kelp::testing
