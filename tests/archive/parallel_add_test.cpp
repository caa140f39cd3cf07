// Adding files packed ahead on worker threads gives the archive, byte for
// byte, of an add that packs each file in turn; failures end it the same way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/file_masks.h"
#include "archive/rewrite_fixture.h"
#include "codec_fixture.h"
#include "platform/dos_files.h"
#include "support/temp_drive.h"
#include "tool_fixture.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::FixtureEntry;

std::string Numbered(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.PAS", n);
  return name;
}

// Files to add: corpus snippets (or Pascal-like text without the corpus), an
// empty file, files that packing would grow (stored), and files that replace
// old entries; numbered 1 to count.
std::vector<std::pair<std::string, std::string>> Files(int count) {
  std::vector<codec_testing::Bytes> corpus = codec_testing::SnippetCorpus(count);
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= count; ++i) {
    std::string data;
    if (i == 5) {
      data = "";
    } else if (i == 6) {
      data = "\x05";  // one byte below 116: stored
    } else if (i % 9 == 0) {
      data.resize(3000 + i);
      for (char& c : data) c = static_cast<char>(rng());  // does not pack: stored
    } else if (static_cast<std::size_t>(i) <= corpus.size()) {
      data.assign(corpus[i - 1].begin(), corpus[i - 1].end());
    } else {
      data = testing::PascalSource(i, 500 + 97 * i);
    }
    files.emplace_back(Numbered(i), data);
  }
  return files;
}

class ParallelAddTest : public testing::RewriteUnitTest {
 protected:
  void TearDown() override {
    SetPackingJobs(1);
    dos::InjectWriteFailureEvery(0);
    RewriteUnitTest::TearDown();
  }

  // Writes the files to NEW\ and an archive of old entries (every fourth
  // number, some of which the files replace) as TEST.KLP.
  void Prepare(int count) {
    for (const auto& [name, data] : Files(count)) drive_.WriteFile("new/" + name, data);
    std::vector<FixtureEntry> old;
    for (int n = 4; n <= count + 8; n += 4) old.push_back({Numbered(n), "old " + Numbered(n)});
    old_archive_ = ArchiveBytes(old);
  }

  // Adds NEW\*.PAS to a fresh copy of the old archive on jobs threads; the
  // status, and the archive's bytes.
  std::pair<StatusCode, std::string> Add(unsigned jobs, std::uint32_t fail_every = 0) {
    drive_.WriteFile("test.klp", old_archive_);
    ResetArchiveUnit();
    SetArchiveOption(kStripDirectories);
    // Texts of many lengths: the bytes behind them carry over from one entry
    // to the next, so the headers are filled in merge order or differ.
    SetHeaderFiller([](EntryHeader& h) {
      std::string name = h.Name().str();
      int n = std::stoi(name.substr(0, 4));
      h.SetSubject("subject " + std::string(static_cast<std::size_t>(n * 7 % 31), 's'));
      h.SetAuthor(std::string(static_cast<std::size_t>(n * 5 % 34), 'a'));
      h.SetEntryKey(static_cast<std::uint32_t>(n) * 2654435761u);
    });
    SetPackingJobs(jobs);
    OpenArchive("TEST.KLP");
    EXPECT_EQ(ArchiveStatus(), kOk);
    dos::InjectWriteFailureEvery(fail_every);
    AddFiles("C:\\NEW\\*.PAS");
    dos::InjectWriteFailureEvery(0);
    StatusCode status = ArchiveStatus();
    CloseArchive();
    EXPECT_FALSE(testing::HasTemporaryFiles(drive_.root()));
    return {status, drive_.ReadFile("test.klp")};
  }

  testing::TempDrive drive_;
  std::string old_archive_;
};

TEST_F(ParallelAddTest, AnyNumberOfThreadsWritesTheArchiveOfOne) {
  Prepare(120);
  // A first add leaves the bytes behind the header record's texts as every
  // later add of the same files leaves them; the adds compared start alike.
  ASSERT_EQ(Add(1).first, kOk);
  auto [status, sequential] = Add(1);
  ASSERT_EQ(status, kOk);
  testing::ArchiveContents c = testing::ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.entries.size(), 120u + 2u);  // old 124 and 128 stay
  for (unsigned jobs : {2u, 3u, 8u}) {
    auto [parallel_status, parallel] = Add(jobs);
    EXPECT_EQ(parallel_status, kOk) << jobs << " threads";
    // Compared as a truth value: archives are too long to print.
    EXPECT_TRUE(parallel == sequential)
        << jobs << " threads: " << parallel.size() << " bytes against " << sequential.size();
  }
}

// A disk that fills up at any write ends the add with 101 while the workers
// are still packing, and leaves the archive as it was.
TEST_F(ParallelAddTest, AFullDiskAtAnyWriteEndsTheAddAndKeepsTheArchive) {
  Prepare(24);
  bool succeeded = false;
  int failures = 0;
  for (std::uint32_t k = 1; k < 500 && !succeeded; ++k) {
    auto [status, bytes] = Add(4, k);
    if (status == kOk) {
      succeeded = true;
      break;
    }
    ++failures;
    ASSERT_EQ(status, kDiskWriteError) << "k = " << k;
    ASSERT_TRUE(bytes == old_archive_) << "k = " << k;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GE(failures, 2);
}

using tool_testing::ReadFile;
using tool_testing::Tool;
using tool_testing::ToolRun;
using tool_testing::ToolWriteTest;

TEST_F(ToolWriteTest, AddOnManyThreadsWritesTheArchiveOfOneThread) {
  std::vector<std::string> one = {"add", Path("one.klp"), "--jobs", "1", "--key", "auto"};
  std::vector<std::string> many = {"add", Path("many.klp"), "--key", "auto"};  // every core
  std::vector<std::string> four = {"add", Path("four.klp"), "--jobs", "4", "--key", "auto"};
  for (const auto& [name, data] : Files(40)) {
    Write("src/" + name, data);
    for (auto* args : {&one, &many, &four}) args->push_back(Path("src/" + name));
  }
  for (const auto& args : {one, many, four}) {
    ToolRun run = Tool(args);
    ASSERT_EQ(run.code, 0) << run.out;
  }
  const std::string expected = ReadFile(dir_ / "one.klp");
  EXPECT_GT(expected.size(), 40u * 189u);
  EXPECT_TRUE(ReadFile(dir_ / "many.klp") == expected);
  EXPECT_TRUE(ReadFile(dir_ / "four.klp") == expected);
}

TEST_F(ToolWriteTest, AThreadCountThatIsNoNumberIsRefused) {
  Write("src/0001.PAS", "program one; begin end.");
  for (const char* jobs : {"0", "two", "-3", "1000", ""}) {
    ToolRun run = Tool({"add", Path("t.klp"), Path("src/0001.PAS"), "--jobs", jobs});
    EXPECT_EQ(run.code, 2) << jobs;  // a usage error
    EXPECT_NE(run.out.find("--jobs"), std::string::npos) << jobs << ": " << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "t.klp")) << jobs;
  }
}

}  // namespace
}  // namespace kelp
