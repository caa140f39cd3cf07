// kelp-archive extract, run as a program: which files it writes, under
// which names, with which time stamps, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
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

// Builds archives in memory, runs kelp-archive on them as a separate program and checks the exit
// code, both output streams and what then stands on disk. A test fills a.klp through WriteArchive,
// or through its own ArchiveBuilder when it sets time stamps, runs Extract or ExtractOver, and
// looks at out/ through Written, ReadFile and the two stat helpers. Written needs that directory
// to exist, so SetUp makes it and the test that loops over runs makes it anew. The last test
// rewrites an archive with add instead. Googletest builds a fresh fixture for each test, so drive_
// carries nothing over.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(drive_.Host("out")); }

  // Writes an archive of entries (name, bytes) as "a.klp".
  void WriteArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    ArchiveBuilder b;
    // Entries go in as listed, duplicates included. The order counts: the collision test expects
    // the earlier of two entries to be kept.
    for (const auto& [name, data] : entries) {
      EntrySpec e;
      e.name = name;
      e.data = ToBytes(data);
      b.Add(e);
    }
    drive_.WriteFile("a.klp", ToString(b.Finish()));
  }
  RunResult Extract() { return RunTool(drive_, {"extract", Path("a.klp"), "-C", Path("out")}); }
  // Extracts with --force: whatever stands under an entry's name gives way.
  RunResult ExtractOver() {
    return RunTool(drive_, {"extract", Path("a.klp"), "-C", Path("out"), "--force"});
  }
  std::string Path(const std::string& relative) const { return drive_.Host(relative).string(); }
  // The names in the output directory, sorted.
  std::vector<std::string> Written() const {
    // Directories are read in no fixed order, hence the sort. It compares bytes, so capitals come
    // before small letters, and expected lists have to follow that. Any partial file left behind
    // would be listed too.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(drive_.Host("out")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDrive drive_;
};

// The host file's modification time.
std::time_t ModificationTime(const fs::path& p) {
  // Zeroed, so that a missing file gives a time in 1970 and fails the comparisons.
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtime;
}

// The date packs years since 1980, month and day into 7, 4 and 5 bits; the time packs hour, minute
// and halved seconds into 5, 6 and 5. An impossible stamp must cost neither the file nor the exit
// code.
TEST_F(ExtractTest, AnInvalidTimeStampStillWritesTheFileWithTheTimeOfWriting) {
  struct Case {
    const char* what;
    std::uint16_t date;
    std::uint16_t time;
  };
  // Each case spoils one half of the stamp and leaves the other usable. Seconds count in twos, so
  // 31 means 62; 30 February passes a plain limit of 31 days and needs the length of the month.
  const Case cases[] = {
      {"date 0", 0, 0x512C},
      {"month 15", (17u << 9) | (15u << 5) | 1u, 0x512C},
      {"hour 31", 0x231E, 31u << 11},
      {"minute 60", 0x231E, (10u << 11) | (60u << 5)},
      {"seconds 62", 0x231E, (10u << 11) | 31u},
      {"30 February", (20u << 9) | (2u << 5) | 30u, 0x512C},
  };
  ArchiveBuilder b;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EntrySpec e;
    e.name = "000" + std::to_string(i) + ".PAS";
    e.data = ToBytes(std::string("entry ") + cases[i].what + "\r\n\x1a");
    e.file_date = cases[i].date;
    e.file_time = cases[i].time;
    b.Add(e);
  }
  EntrySpec valid;
  valid.name = "VALID.PAS";
  valid.data = ToBytes("valid\r\n\x1a");
  valid.file_date = (20u << 9) | (2u << 5) | 29u;  // 29 February 2000
  valid.file_time = (23u << 11) | (59u << 5) | 29u;
  b.Add(valid);
  drive_.WriteFile("a.klp", ToString(b.Finish()));
  const std::time_t before = std::time(nullptr);
  RunResult r = Extract();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "out/000" + std::to_string(i) + ".PAS";
    EXPECT_EQ(drive_.ReadFile(name), std::string("entry ") + cases[i].what + "\r\n\x1a")
        << cases[i].what;
    // The slack of two seconds covers file systems with coarse times. A date merely carried over
    // would fail: mktime makes 1 March 2000 of 30 February 2000.
    EXPECT_GE(ModificationTime(drive_.Host(name)), before - 2) << cases[i].what;
  }
  // Years count from 1900 and months from 0. mktime reads the fields as local time and, with
  // tm_isdst at -1, settles daylight saving itself.
  std::tm tm{};
  tm.tm_year = 100;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  tm.tm_isdst = -1;
  EXPECT_EQ(ModificationTime(drive_.Host("out/VALID.PAS")), std::mktime(&tm));
}

TEST_F(ExtractTest, EntriesWhoseNamesMeetAreWrittenOnceAndTheRestReported) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> files;  // what the directory holds afterwards
    std::string kept;                // file: the bytes it holds
    std::string reported;            // the entry named in the message
  };
  // The first entry wins each time, and the message names the loser as the archive stores it:
  // B\X.PAS, although the file at stake is X.PAS.
  const Case cases[] = {
      {"names that differ in case",
       {{"abc.txt", "lower"}, {"ABC.TXT", "upper"}},
       {"abc.txt"},
       "abc.txt:lower",
       "ABC.TXT"},
      {"the same name twice",
       {{"X.PAS", "first"}, {"X.PAS", "second"}},
       {"X.PAS"},
       "X.PAS:first",
       "X.PAS"},
      {"names equal without their directories",
       {{"A\\X.PAS", "first"}, {"B\\X.PAS", "second"}},
       {"X.PAS"},
       "X.PAS:first",
       "B\\X.PAS"},
  };
  for (const Case& c : cases) {
    // Otherwise the X.PAS of the second case would stand in the way of both entries of the third.
    fs::remove_all(drive_.Host("out"));
    fs::create_directories(drive_.Host("out"));
    WriteArchive(c.entries);
    RunResult r = Extract();
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(Written(), c.files) << c.what;
    // Splits kept at its first colon: abc.txt:lower means the file abc.txt holding the bytes
    // lower.
    const std::size_t colon = c.kept.find(':');
    EXPECT_EQ(drive_.ReadFile("out/" + c.kept.substr(0, colon)), c.kept.substr(colon + 1))
        << c.what;
    EXPECT_NE(r.err.find(c.reported + ": "), std::string::npos) << c.what << ": " << r.err;
    // Only the entry written is listed.
    EXPECT_EQ(r.out, c.kept.substr(0, colon) + "\n") << c.what;
  }
}

TEST_F(ExtractTest, NamesAreWrittenWholeOrNotAtAll) {
  const std::string fits = std::string(72, 'F') + ".PAS";      // 76 characters
  const std::string deep = std::string(66, 'D') + ".PAS";      // behind a directory
  const std::string too_long = std::string(74, 'L') + ".PAS";  // 78 characters
  WriteArchive({{fits, "fits"}, {"DIR\\" + deep, "deep"}, {too_long, "too long"}});
  RunResult r = Extract();
  EXPECT_EQ(r.exit_code, 1);
  // Written sorts, so D comes before F here, while the program's own list below keeps the order of
  // the archive. A shortened third name would show up as an extra file.
  EXPECT_EQ(Written(), (std::vector<std::string>{deep, fits}));
  EXPECT_EQ(drive_.ReadFile("out/" + fits), "fits");
  EXPECT_EQ(drive_.ReadFile("out/" + deep), "deep");
  EXPECT_NE(r.err.find(too_long + ": "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, fits + "\n" + deep + "\n");
}

TEST_F(ExtractTest, LeftoverAndLookalikePartialFilesNeverBlockAnEntry) {
  // Files standing under names a partial file might take: stale ones of an
  // earlier run, and an entry of the archive itself.
  drive_.WriteFile("out/0001.)X(", "stale");
  drive_.WriteFile("out/0002.)X(", "stale");
  // With both names beside 0002.PAS taken, a single fallback name is not enough.
  drive_.WriteFile("out/0002.)Y(", "stale");
  WriteArchive({{"0003.)X(", "an entry named like a partial file"},
                {"0001.PAS", "one"},
                {"0002.PAS", "two"},
                {"0003.PAS", "three"}});
  RunResult r = Extract();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(drive_.ReadFile("out/0001.PAS"), "one");
  EXPECT_EQ(drive_.ReadFile("out/0002.PAS"), "two");
  EXPECT_EQ(drive_.ReadFile("out/0003.PAS"), "three");
  EXPECT_EQ(drive_.ReadFile("out/0003.)X("), "an entry named like a partial file");
  EXPECT_EQ(drive_.ReadFile("out/0001.)X("), "stale");
  // Nothing is left of the partial files, and nothing else is touched.
  EXPECT_EQ(Written(), (std::vector<std::string>{"0001.)X(", "0001.PAS", "0002.)X(", "0002.)Y(",
                                                 "0002.PAS", "0003.)X(", "0003.PAS"}));
}

// The mode a new file gets under the process's umask.
mode_t NewFileMode() {
  // umask can be read only by setting it, so it is zeroed for a moment and put back. It belongs to
  // the whole process, so no other thread should create files meanwhile. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  // lstat looks at a link itself, so a link left in place does not pass with its target's mode.
  // The mask 07777 keeps the setuid, setgid and sticky bits, which the tests below must see.
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(ExtractTest, ExtractedFilesGetTheModeOfNewFilesWhateverStoodUnderTheirNames) {
  WriteArchive({{"0001.PAS", "one"}, {"0002.PAS", "two"}, {"0003.PAS", "three"}});
  drive_.WriteFile("out/0001.PAS", "an executable file of the user's");
  // No old mode may carry over, in either direction: 0750 brings execute bits, and 0600 shuts
  // other users out.
  fs::permissions(drive_.Host("out/0001.PAS"), static_cast<fs::perms>(0750));
  drive_.WriteFile("out/0002.PAS", "a private file");
  fs::permissions(drive_.Host("out/0002.PAS"), static_cast<fs::perms>(0600));
  drive_.WriteFile("elsewhere.txt", "the target of a link");
  fs::permissions(drive_.Host("elsewhere.txt"), static_cast<fs::perms>(0700));
  // Writing through this link would change the bytes of elsewhere.txt, and a chmod through it
  // would change its 0700; both are checked at the end.
  fs::create_symlink(drive_.Host("elsewhere.txt"), drive_.Host("out/0003.PAS"));
  RunResult r = ExtractOver();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"out/0001.PAS", "out/0002.PAS", "out/0003.PAS"}) {
    EXPECT_FALSE(fs::is_symlink(drive_.Host(name))) << name;
    EXPECT_EQ(ModeOf(drive_.Host(name)), NewFileMode()) << name;
  }
  EXPECT_EQ(drive_.ReadFile("elsewhere.txt"), "the target of a link");
  EXPECT_EQ(ModeOf(drive_.Host("elsewhere.txt")), 0700u);
}

TEST_F(ExtractTest, ALinkToASetuidProgramNeverYieldsASetuidFile) {
  // The harm needs a privileged user: as root, a setuid root program.
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only: a setuid root program is the case";
  drive_.WriteFile("program", "#!/bin/sh\n");
  ASSERT_EQ(chmod(drive_.Host("program").c_str(), 06755), 0);
  fs::create_symlink(drive_.Host("program"), drive_.Host("out/0001.PAS"));
  drive_.WriteFile("out/0002.PAS", "#!/bin/sh\n");
  ASSERT_EQ(chmod(drive_.Host("out/0002.PAS").c_str(), 07755), 0);
  WriteArchive({{"0001.PAS", "the archive's bytes"}, {"0002.PAS", "more of them"}});
  RunResult r = ExtractOver();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"out/0001.PAS", "out/0002.PAS"}) {
    EXPECT_FALSE(fs::is_symlink(drive_.Host(name))) << name;
    EXPECT_EQ(ModeOf(drive_.Host(name)), NewFileMode()) << name;
  }
  EXPECT_EQ(drive_.ReadFile("out/0001.PAS"), "the archive's bytes");
  EXPECT_EQ(drive_.ReadFile("program"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(drive_.Host("program")), 06755u);
}

TEST_F(ExtractTest, ARewrittenArchiveKeepsOnlyItsPermissionBits) {
  drive_.WriteFile("src/0001.PAS", "one");
  ASSERT_EQ(RunTool(drive_, {"add", "a.klp", "src/0001.PAS"}).exit_code, 0);
  struct Case {
    mode_t before;
    mode_t after;
  };
  // Only the low nine bits survive: 06755 & 0777 is 0755.
  for (const Case& c : {Case{0640, 0640}, Case{0755, 0755}, Case{06755, 0755}, Case{07775, 0775}}) {
    ASSERT_EQ(chmod(drive_.Host("a.klp").c_str(), c.before), 0);
    // chmod can succeed and still drop a bit, such as setgid for a group the user is not in, so
    // the mode is read back. The skip ends the test here, after the earlier cases were checked.
    if (ModeOf(drive_.Host("a.klp")) != c.before)
      GTEST_SKIP() << "this user cannot give a file the mode " << std::oct << c.before;
    RunResult r = RunTool(drive_, {"add", "a.klp", "src/0001.PAS"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ModeOf(drive_.Host("a.klp")), c.after) << std::oct << c.before;
  }
}

}  // namespace
}  // namespace kelp
