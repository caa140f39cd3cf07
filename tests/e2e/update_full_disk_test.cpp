// A full disk during the whole update run: with every k-th write failing as
// a full disk does (the run in a child process of this one), and on a real
// small file system where the test may mount one, the run stops with the
// full-disk message and exit code 1, every archive is complete, and the
// entries installed before stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/tool_runner.h"
#include "driver/update_program.h"
#include "support/small_tmpfs.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string err;
};

// Checks what a stopped run left: nothing but complete topic archives in
// the collection, the starting collection's sound entries kept, and the
// payload entries installed in payload order up to the first one missing.
void ExpectSoundAfterStop(const fs::path& collection, const Payload& payload,
                          const std::string& what) {
  std::set<std::uint32_t> installed;
  for (const auto& f : fs::directory_iterator(collection)) {
    EXPECT_EQ(f.path().extension(), ".KLP") << what << ": " << f.path().filename();
  }
  for (const auto& [name, a] : ReadCollection(collection)) {
    EXPECT_TRUE(a.complete) << what << ": " << name;
    for (const StoredEntry& e : a.entries) installed.insert(e.key);
  }
  EXPECT_TRUE(installed.count(0x1234)) << what << ": an entry of the collection was lost";
  bool gap = false;
  for (std::size_t i = 0; i < payload.entries.size(); ++i) {
    const bool in = installed.count(payload.entries[i].key) != 0;
    if (i == 7) continue;  // present from the start
    EXPECT_FALSE(gap && in) << what << ": entry " << i + 1 << " installed after a missing one";
    gap = gap || !in;
  }
}

class UpdateFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    payload_ = CorpusPayload(12, 4, 5000);
    if (payload_.entries.empty()) GTEST_SKIP() << "the Free Pascal sources are not installed";
    WriteStartingCollection(drive_.Host("start"), payload_);
    fs::create_directories(drive_.Host("work"));
  }
  void FreshCollection() {
    std::error_code ec;
    fs::remove_all(drive_.Host("COLL"), ec);
    fs::copy(drive_.Host("start"), drive_.Host("COLL"));
  }
  // The whole run without a terminal in a child process, every k-th write
  // failing (0: none). The payload is the fallback archive of a program
  // that carries none.
  Outcome RunWithFailures(std::uint32_t k) {
    const fs::path err = drive_.Host("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (chdir(drive_.Host("work").c_str()) != 0) _exit(127);
      dos::InjectWriteFailureEvery(k);
      char arg0[] = "kelp-update", arg1[] = "--collection", arg2[] = "C:\\COLL";
      char* argv[] = {arg0, arg1, arg2, nullptr};
      _exit(UpdateProgramMain(3, argv));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(err)};
  }

  TempDrive drive_;
  Payload payload_;
};

TEST_F(UpdateFullDisk, EveryInjectedWriteFailureStopsTheRunWithNothingHalfWritten) {
  drive_.WriteFile("KELP/FILES/REDEDOZI.KLP", codec_testing::ToString(payload_.archive));
  FreshCollection();
  const Outcome clean = RunWithFailures(0);
  ASSERT_EQ(clean.exit_code, 0) << clean.err;
  const auto reference = ReadCollection(drive_.Host("COLL"));

  int stops = 0;
  std::uint32_t k = 1;
  for (; k < 100000; k = k < 12 ? k + 1 : k * 5 / 4) {
    FreshCollection();
    const Outcome o = RunWithFailures(k);
    const std::string what = "every " + std::to_string(k) + "th write failing";
    if (o.exit_code == 0) break;  // the run makes fewer writes than k
    ++stops;
    EXPECT_EQ(o.exit_code, 1) << what << ": " << o.err;
    // Without a terminal the failure is one line: the file and the cause.
    EXPECT_NE(o.err.find(": the disk is full\n"), std::string::npos) << what << ": " << o.err;
    ExpectSoundAfterStop(drive_.Host("COLL"), payload_, what);
    // With room again the next run completes the update.
    const Outcome again = RunWithFailures(0);
    EXPECT_EQ(again.exit_code, 0) << what << ": " << again.err;
    const auto after = ReadCollection(drive_.Host("COLL"));
    ASSERT_EQ(after.size(), reference.size()) << what;
    for (const auto& [name, a] : after) EXPECT_EQ(a.entries, reference.at(name).entries) << what;
    if (HasFailure()) break;
  }
  std::printf("%d runs stopped by a failed write; every %uth write failing lets a run through\n",
              stops, k);
  EXPECT_GE(stops, 12) << "the run makes more writes than that";
  EXPECT_LT(k, 100000u) << "no run got through";
}

TEST_F(UpdateFullDisk, ARealFullFileSystemStopsTheRunAndKeepsWhatWasInstalled) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root; the test runs as uid " << geteuid();
  if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
  const fs::path program = BuildUpdateProgram(UpdateProgram(), drive_.Host("bin"), payload_);
  ASSERT_FALSE(program.empty());
  // Room for the starting collection and a few of the new entries.
  SmallTmpfs small(drive_.Host("COLL"), 24 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "could not mount a tmpfs: " << small.error();
  for (const auto& f : fs::directory_iterator(drive_.Host("start")))
    fs::copy(f.path(), drive_.Host("COLL") / f.path().filename());

  // A fresh tmpfs is open to every user (1777), which a root run accepts only when told.
  RunResult r = RunProgram(drive_, program.string(),
                           {"--collection", drive_.Host("COLL").string(), "--allow-shared"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  // Without a terminal the failure is one line: the file and the cause.
  EXPECT_NE(r.err.find(": the disk is full\n"), std::string::npos) << r.err;
  ExpectSoundAfterStop(drive_.Host("COLL"), payload_, "a full tmpfs");
  std::printf("%s", r.out.c_str());
}

}  // namespace
}  // namespace kelp::testing
