// The texts of entries written out in entry order on every thread count: as
// stored or as terminal text, a large text streamed in its place, and a
// damaged entry stopping what follows it.
#include "catalogue/entry_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/codec_fixture.h"
#include "catalogue/archive_survey.h"
#include "catalogue/entry_text.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;

class EntryOutput : public ::testing::Test {
 protected:
  void Open(const Bytes& bytes) {
    ResetArchiveUnit();
    drive_.WriteFile("c.klp", codec_testing::ToString(bytes));
    OpenArchive(PathText("C:\\C.KLP"), dos::OpenMode::kRead);
    ASSERT_EQ(ArchiveStatus(), kOk);
    entries_ = SurveyOpenArchive(0).entries;
  }
  void TearDown() override { ResetArchiveUnit(); }

  // What WriteEntryTexts writes, and the (index, status) of each after.
  struct Written {
    std::string out;
    std::vector<std::pair<std::size_t, StatusCode>> after;
  };
  Written Write(unsigned threads, bool as_text, bool stop_on_fault = true) {
    WorkerPool pool(threads);
    Written w;
    WriteEntryTexts(
        pool, entries_, as_text,
        [&](std::span<const std::uint8_t> b) {
          EXPECT_FALSE(b.empty());
          w.out.append(reinterpret_cast<const char*>(b.data()), b.size());
        },
        [&](std::size_t i, StatusCode status) {
          w.after.emplace_back(i, status);
          return !stop_on_fault || status == kOk;
        });
    return w;
  }

  testing::TempDrive drive_;
  std::vector<ArchiveEntry> entries_;
};

// Texts with CR LF line ends and an end mark, one of them beyond what is held
// whole, so that it is streamed between the others.
std::vector<Bytes> Texts() {
  std::vector<Bytes> texts;
  for (unsigned i = 0; i < 12; ++i) {
    std::string t;
    const std::size_t lines = i == 5 ? 40000 : 20 + i * 50;
    for (std::size_t l = 0; l < lines; ++l)
      t += "  writeln('entry " + std::to_string(i) + " line " + std::to_string(l) + "');\r\n";
    // The last text ends in an open line and no end mark.
    t += i == 11 ? "end." : "\x1a";
    texts.push_back(codec_testing::ToBytes(t));
  }
  return texts;
}

ArchiveBuilder Built(const std::vector<Bytes>& texts) {
  ArchiveBuilder b;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EntrySpec e;
    e.name = std::to_string(100 + i) + ".PAS";
    e.data = texts[i];
    if (i == 3) e.method = '0';
    b.Add(e);
  }
  return b;
}

TEST_F(EntryOutput, EveryThreadCountWritesTheTextsInEntryOrder) {
  const std::vector<Bytes> texts = Texts();
  ASSERT_GT(texts[5].size(), kLargestHeldEntry);
  Open(Built(texts).Finish());
  std::string stored, terminal;
  for (const Bytes& t : texts) {
    stored += codec_testing::ToString(t);
    const std::vector<std::uint8_t> shown = TerminalText(t);
    terminal.append(shown.begin(), shown.end());
  }
  ASSERT_NE(stored, terminal);
  for (bool as_text : {false, true}) {
    for (unsigned threads : {0u, 1u, 3u, 8u}) {
      SCOPED_TRACE(std::string(as_text ? "as text" : "as stored") + ", threads " +
                   std::to_string(threads));
      const Written w = Write(threads, as_text);
      EXPECT_TRUE(w.out == (as_text ? terminal : stored));
      ASSERT_EQ(w.after.size(), texts.size());
      for (std::size_t i = 0; i < w.after.size(); ++i)
        EXPECT_EQ(w.after[i], std::make_pair(i, kOk));
    }
  }
}

TEST_F(EntryOutput, ADamagedEntryStopsTheEntriesBehindIt) {
  const std::vector<Bytes> texts = Texts();
  ArchiveBuilder b = Built(texts);
  Bytes bytes = b.Finish();
  struct Case {
    const char* what;
    std::size_t damaged;
  };
  const Case cases[] = {{"a packed entry", 7}, {"the streamed entry", 5}, {"the first entry", 0}};
  for (const Case& c : cases) {
    Bytes broken = bytes;
    broken[b.entries()[c.damaged].data_offset + 30] ^= 0x21;
    Open(broken);
    std::string before;
    for (std::size_t i = 0; i < c.damaged; ++i) before += codec_testing::ToString(texts[i]);
    for (unsigned threads : {0u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      const Written stopped = Write(threads, false);
      ASSERT_EQ(stopped.after.size(), c.damaged + 1);
      EXPECT_NE(stopped.after.back().second, kOk);
      EXPECT_TRUE(stopped.out.starts_with(before));
      for (std::size_t later = c.damaged + 1; later < texts.size(); ++later)
        EXPECT_EQ(stopped.out.find("entry " + std::to_string(later) + " line"), std::string::npos);
      // Going on past it writes every entry behind it whole.
      const Written on = Write(threads, false, false);
      ASSERT_EQ(on.after.size(), texts.size());
      EXPECT_TRUE(on.out.ends_with(codec_testing::ToString(texts.back())));
    }
  }
}

}  // namespace
}  // namespace kelp
