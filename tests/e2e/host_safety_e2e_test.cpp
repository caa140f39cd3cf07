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

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "tools/tool_runner.h"
#include "support/temp_drive.h"
#include "support/unprivileged.h"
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
    WriteHostFile(drive_.Host("start") / payload_.entries.at(0).topic,
                  LargeStoredArchive(11, 0xC0000000u, "ANSI CONTROL & OUTPUT"));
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

// Owner, group and mode of every entry below dir.
std::map<std::string, std::tuple<uid_t, gid_t, unsigned>> OwnersBelow(const fs::path& dir) {
  std::map<std::string, std::tuple<uid_t, gid_t, unsigned>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) == 0)
      out[fs::relative(e.path(), dir).string()] = {st.st_uid, st.st_gid, st.st_mode & 07777};
  }
  return out;
}

// A root run refuses, before any change, a collection or current directory
// that another user owns, unless --allow-shared accepts it; then every
// archive keeps its owner, group and mode, and a new one is the owner's.
TEST_F(HostSafety, ARootRunRefusesAnotherUsersDirectoryUnlessToldAndKeepsItsOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, which the refusal is for";
  const Summary reference = Reference();
  const struct {
    const char* what;
    bool collection_theirs;
    const char* work;
    bool allowed;
  } cases[] = {{"their collection", true, "work0", false},
               {"their current directory", false, "theirs", false},
               {"their collection, accepted", true, "work0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCollection();
    std::error_code ec;
    fs::remove_all(drive_.Host("theirs"), ec);
    fs::create_directories(drive_.Host("theirs"));
    ASSERT_TRUE(HandToNobody(drive_.Host("theirs")));
    if (c.collection_theirs) {
      ASSERT_TRUE(HandToNobody(drive_.Host("KELP")));
      for (const auto& e : fs::directory_iterator(drive_.Host("KELP"))) chmod(e.path().c_str(), 0640);
    }
    const auto before = Snapshot(drive_.Host("KELP"));
    const auto owners = OwnersBelow(drive_.Host("KELP"));
    const int code = Ended(Start(c.work, c.allowed ? std::vector<std::string>{"--allow-shared"}
                                                   : std::vector<std::string>{}));
    if (!c.allowed) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(Snapshot(drive_.Host("KELP")), before);
      EXPECT_EQ(OwnersBelow(drive_.Host("KELP")), owners);
      EXPECT_TRUE(fs::is_empty(drive_.Host(c.work)));
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SummaryOf(drive_.Host("KELP")), reference);
    for (const auto& [name, o] : OwnersBelow(drive_.Host("KELP"))) {
      EXPECT_EQ(std::get<0>(o), kNobody) << name;
      EXPECT_EQ(std::get<1>(o), kNobody) << name;
      if (owners.count(name)) {
        EXPECT_EQ(std::get<2>(o), 0640u) << name;
      }
    }
  }
}

// Runs the body in a child process as the user "nobody" until stop is set;
// the child's pid.
pid_t RaceAsNobody(const std::function<void()>& step, std::atomic<bool>* stop) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    while (!stop->load()) step();
    _exit(0);
  }
  return pid;
}

// Another user races root's runs in that user's directories: every new
// archive under its temporary name, and every work directory, is swapped
// for a link to root's own files as soon as it appears. Root's files stay
// as they were; a run that loses the race stops with exit code 1, and one
// that ends well leaves no link under an archive's name.
TEST_F(HostSafety, AnotherUserRacingARootRunChangesNothingOfRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to race as another user";
  fs::create_directories(drive_.Host("private/pas"));
  chmod(drive_.Host("private").c_str(), 0700);
  WriteHostFile(drive_.Host("private/SECRET.KLP"), "root's own");
  chmod(drive_.Host("private/SECRET.KLP").c_str(), 0600);
  for (const char* name : {"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"})
    WriteHostFile(drive_.Host("private/pas") / name, std::string("root's ") + name);
  const auto private_before = std::make_pair(Snapshot(drive_.Host("private")), OwnersBelow(drive_.Host("private")));
  // The other user reaches the drive's directories, not root's private one.
  chmod(drive_.root().c_str(), 0755);
  struct Shared {
    std::atomic<bool> stop;
    std::atomic<int> swaps;
  };
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  std::atomic<bool>* stop = &shared->stop;
  shared->swaps = 0;
  const fs::path kelp = drive_.Host("KELP");
  const fs::path theirs = drive_.Host("theirs");
  const fs::path secret = drive_.Host("private/SECRET.KLP");
  const fs::path pas = drive_.Host("private/pas");
  // Swaps every name with the extension in dir for a link to target.
  const auto swap = [shared](const fs::path& dir, const std::string& ext, const fs::path& target) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path p = it->path();
      if (p.extension() != ext || fs::is_symlink(fs::symlink_status(p, ec))) continue;
      fs::rename(p, dir / ("moved" + std::to_string(getpid()) + p.filename().string()), ec);
      if (!ec) fs::create_symlink(target, p, ec);
      if (!ec) ++shared->swaps;
    }
  };
  int lost = 0, won = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FreshCollection();
    std::error_code ec;
    fs::remove_all(theirs, ec);
    fs::create_directories(theirs);
    ASSERT_TRUE(HandToNobody(kelp));
    ASSERT_TRUE(HandToNobody(theirs));
    stop->store(false);
    const pid_t racer = RaceAsNobody(
        [&] {
          swap(kelp, ".)2(", secret);
          swap(theirs, ".TMP", pas);
        },
        stop);
    const int code = Ended(Start("theirs", {"--allow-shared"}));
    stop->store(true);
    Ended(racer);
    EXPECT_TRUE(code == 0 || code == 1) << "exit code " << code;
    (code == 0 ? won : lost) += 1;
    EXPECT_EQ(std::make_pair(Snapshot(drive_.Host("private")), OwnersBelow(drive_.Host("private"))), private_before);
    // A run that ends well has put only its own files in place; one that
    // lost a race may leave what the other user made in that user's own
    // directory (a link under an archive's name is theirs to make).
    if (code == 0) {
      for (const auto& e : fs::directory_iterator(kelp)) {
        if (e.path().extension() == ".KLP") {
          EXPECT_FALSE(fs::is_symlink(e.symlink_status())) << e.path();
        }
      }
    }
    if (HasFailure()) break;
  }
  const int swaps = shared->swaps;
  munmap(shared, sizeof(Shared));
  std::printf("%d runs ended well, %d stopped on a lost race, %d swaps\n", won, lost, swaps);
  EXPECT_GT(swaps, 0) << "the other user never swapped a name";
}

// A link planted by another user in a shared sticky collection directory,
// under the name of an archive the run changes, leads root's run to no file
// of root's: the run stops with a message that names the archive, and the
// file the link leads to is left as it was.
TEST_F(HostSafety, ALinkPlantedInASharedCollectionLeadsARootRunNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  FreshCollection();
  fs::create_directories(drive_.Host("private"));
  chmod(drive_.Host("private").c_str(), 0700);
  fs::rename(drive_.Host("KELP/CMDLINE.KLP"), drive_.Host("private/CMDLINE.KLP"));
  fs::create_symlink(drive_.Host("private/CMDLINE.KLP"), drive_.Host("KELP/CMDLINE.KLP"));
  ASSERT_EQ(lchown(drive_.Host("KELP/CMDLINE.KLP").c_str(), kNobody, kNobody), 0);
  chmod(drive_.Host("KELP").c_str(), 01777);
  const std::string before = ReadHostFile(drive_.Host("private/CMDLINE.KLP"));
  // Without --allow-shared the directory open to every user is refused.
  EXPECT_EQ(Ended(Start("work0")), 1);
  RunResult r = RunProgram(drive_, program_.string(),
                           {"--collection", drive_.Host("KELP").string(), "--allow-shared"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("CMDLINE.KLP"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(drive_.Host("private/CMDLINE.KLP")), before);
  EXPECT_TRUE(fs::is_symlink(drive_.Host("KELP/CMDLINE.KLP")));
  std::printf("%s", r.err.c_str());
}

}  // namespace
}  // namespace kelp::testing
