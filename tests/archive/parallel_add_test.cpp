// Adding files packed ahead on worker threads gives the archive, byte for
// byte, of an add that packs each file in turn; failures end it the same way.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/file_masks.h"
#include "archive/pack_ahead.h"
#include "archive/rewrite_fixture.h"
#include "archive/codec_fixture.h"
#include "common/work_meter.h"
#include "platform/dos_files.h"
#include "support/temp_drive.h"
#include "tools/tool_fixture.h"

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

// Bytes packed before an add are written for the file that holds exactly
// those bytes, with no packing of its own; any other file is packed as ever,
// and the offer goes with the add it was made for.
TEST_F(ParallelAddTest, BytesOfferedAreWrittenOnlyForTheFileHoldingThem) {
  const std::string text = testing::PascalSource(3, 5000) + "\x1a";
  std::string same_length = text;
  same_length[100] = static_cast<char>(same_length[100] ^ 0x20);
  auto packing_of = [](const std::string& bytes) {
    PackedBytes p;
    EncoderBuffers buffers;
    EXPECT_TRUE(buffers.Allocate());
    SourceReader reader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    p.PackFrom(reader, buffers, bytes.size());
    return p;
  };
  // Written once: the entry takes the file's time stamp.
  drive_.WriteFile("new/0001.pas", text);
  // Adds the text as 0001.PAS to an archive of one entry; the archive's bytes and
  // whether the add packed anything itself.
  auto add = [&](const std::optional<std::string>& offered) {
    drive_.WriteFile("test.klp", ArchiveBytes({{"0009.PAS", "old 0009.PAS"}}));
    ResetArchiveUnit();
    SetArchiveOption(kStripDirectories);
    if (offered) OfferPackedBytes(packing_of(*offered));
    OpenArchive("TEST.KLP");
    EXPECT_EQ(ArchiveStatus(), kOk);
    Meter() = WorkMeter{};
    AddFiles("C:\\NEW\\0001.PAS");
    EXPECT_EQ(ArchiveStatus(), kOk);
    const bool packed_itself = Meter().encode_ns > 0;
    CloseArchive();
    return std::make_pair(drive_.ReadFile("test.klp"), packed_itself);
  };
  const auto [plain, plain_packed] = add(std::nullopt);
  ASSERT_TRUE(plain_packed);
  ASSERT_TRUE(testing::ReadArchive("TEST.KLP").Sound());
  struct Case {
    const char* what;
    std::string offered;
    bool used;
  };
  const Case cases[] = {
      {"the file's own bytes", text, true},
      {"other bytes of the same length", same_length, false},
      {"the file's bytes cut short", text.substr(0, text.size() - 1), false},
      {"the file's bytes and more", text + "x", false},
  };
  for (const Case& c : cases) {
    const auto [bytes, packed_itself] = add(c.offered);
    EXPECT_TRUE(bytes == plain) << c.what;
    EXPECT_EQ(packed_itself, !c.used) << c.what;
  }
  // The offer was dropped by the add it was made for.
  add(text);
  EXPECT_TRUE(add(std::nullopt).second);
}

// Sources packed ahead come out in order, whichever are given out without
// being waited for; those given out before they are taken up are never readied.
TEST(PackAheadTest, SkippedSourcesAreNeitherWaitedForNorReadied) {
  class TextJob : public PackJob {
   public:
    TextJob(std::string text, int* readied) : text_(std::move(text)), readied_(readied) {}
    bool Ready() override {
      ++*readied_;
      return !text_.empty();
    }
    void Pack(EncoderBuffers& buffers) override {
      SourceReader reader({reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()});
      PackFrom(reader, buffers, text_.size());
    }
    const std::string& text() const { return text_; }

   private:
    std::string text_;
    int* readied_;
  };
  struct Case {
    const char* what;
    std::string skips;  // 's' skipped, 'n' taken, one a source
  };
  const Case cases[] = {
      {"none skipped", "nnnnnnnnnn"},
      {"every other skipped", "snsnsnsnsn"},
      {"a run skipped beyond the window", "nsssssssnn"},
      {"all but the last skipped", "sssssssssn"},
  };
  for (const Case& c : cases) {
    for (unsigned jobs : {1u, 3u}) {
      int readied = 0;
      std::vector<std::unique_ptr<TextJob>> work;
      for (std::size_t i = 0; i < c.skips.size(); ++i)
        work.push_back(std::make_unique<TextJob>(
            i == 4 ? std::string() : testing::PascalSource(static_cast<int>(i), 300 + 211 * i),
            &readied));
      PackAhead<TextJob> ahead(std::move(work), jobs, 2);
      ASSERT_TRUE(ahead.Started());
      for (std::size_t i = 0; i < c.skips.size(); ++i) {
        if (c.skips[i] == 's') {
          ahead.Skip();
          continue;
        }
        TextJob* job = ahead.Next();
        ASSERT_NE(job, nullptr) << c.what << ", source " << i;
        std::vector<std::uint8_t> expected;
        EncodeBuffer(
            {reinterpret_cast<const std::uint8_t*>(job->text().data()), job->text().size()},
            &expected);
        EXPECT_EQ(job->text(), i == 4 ? std::string()
                                      : testing::PascalSource(static_cast<int>(i), 300 + 211 * i))
            << c.what << ", source " << i;
        EXPECT_TRUE(job->packed == expected) << c.what << ", source " << i;
      }
      EXPECT_EQ(ahead.Next(), nullptr) << c.what;
      // Readied: the sources taken, and those the window of two took up
      // with them; a source skipped before it was taken up never is.
      const std::size_t first_taken = c.skips.find('n');
      EXPECT_LE(readied, static_cast<int>(c.skips.size() - first_taken)) << c.what;
      if (c.skips == "sssssssssn") {
        EXPECT_EQ(readied, 1) << c.what;
      }
    }
  }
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
