// Entries decoded on worker threads give what ExtractEntry gives entry after
// entry: the same bytes and the same status, damaged archives included.
#include "catalogue/entry_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/codec_fixture.h"
#include "catalogue/archive_survey.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::BuiltEntry;
using codec_testing::Bytes;

// Each test opens one archive image through Open and works on the entries_ that the survey found.
// The archive unit is shared by the whole program, so the fixture resets it around each use.
class EntryDecoding : public ::testing::Test {
 protected:
  // May be called repeatedly in one test, since it resets the unit and overwrites c.klp each time.
  // A failed ASSERT returns from this helper only, not from the test, and entries_ then keeps the
  // previous archive's list.
  void Open(const Bytes& bytes) {
    ResetArchiveUnit();
    drive_.WriteFile("c.klp", codec_testing::ToString(bytes));
    OpenArchive(PathText("C:\\C.KLP"), dos::OpenMode::kRead);
    ASSERT_EQ(ArchiveStatus(), kOk);
    entries_ = SurveyOpenArchive(0).entries;
  }
  void TearDown() override { ResetArchiveUnit(); }

  testing::TempDrive drive_;
  std::vector<ArchiveEntry> entries_;
};

TEST_F(EntryDecoding, EveryThreadCountGivesWhatExtractionEntryByEntryGives) {
  ArchiveBuilder b = codec_testing::ManyEntries();
  const Bytes whole = b.Finish();
  const std::vector<BuiltEntry>& built = b.entries();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", whole});
  Bytes flipped = whole;
  // One bit changes 40 bytes into the entry's packed data, so its header stays as it was built.
  flipped[built[30].data_offset + 40] ^= 0x10;
  cases.push_back({"a damaged entry in the middle", flipped});
  cases.push_back({"cut in the last entry's data",
                   Bytes(whole.begin(), whole.begin() + built[59].data_offset + 100)});
  // Only the terminator is missing here, which the check on any_failure below counts as no
  // failure.
  cases.push_back({"cut behind the last entry's data",
                   Bytes(whole.begin(), whole.begin() + b.terminator_offset())});
  Bytes stored_cut(whole.begin(), whole.begin() + built[17].data_offset + 500);
  cases.push_back({"cut in a stored entry", stored_cut});
  // An entry that claims more bytes than it packs decodes on into the
  // entries behind it, far past the bytes read for it.
  Bytes longer = whole;
  // 16u << 20 is 16,777,216 bytes.
  codec_testing::RewriteHeader(longer, built[20], [](EntryHeader& h) { h.SetUnpackedSize(16u << 20); });
  cases.push_back({"an unpacked size far too large", longer});
  Bytes method = whole;
  codec_testing::RewriteHeader(method, built[40], [](EntryHeader& h) { h.SetMethodId("-kp7-"); });
  cases.push_back({"an unknown method", method});

  for (const Case& c : cases) {
    Open(c.bytes);
    std::vector<DecodedEntry> one;
    // The reference result: the entries are extracted one after another on the test's own thread.
    for (const ArchiveEntry& e : entries_) one.push_back(entry_decoding::ExtractOnCaller(e));
    bool any_failure = false;
    for (const DecodedEntry& d : one) any_failure = any_failure || d.status != kOk;
    // Makes sure that each damaged image really fails somewhere. Without this the comparison below
    // could pass while exercising no error path.
    EXPECT_EQ(any_failure, std::string(c.what) != "whole" &&
                               std::string(c.what) != "cut behind the last entry's data")
        << c.what;
    for (unsigned threads : {0u, 1u, 3u, 8u}) {
      WorkerPool pool(threads);
      std::vector<DecodedEntry> got;
      // The first callback turns a decoded entry into a result, the second takes the results.
      // Comparing i with got.size() proves that they arrive in archive order with no gap or
      // repeat, whichever thread finishes first.
      DecodeEntriesInOrder<DecodedEntry>(
          pool, entries_, [](const ArchiveEntry&, DecodedEntry& d) { return std::move(d); },
          [&](std::size_t i, DecodedEntry& d) {
            EXPECT_EQ(i, got.size());
            got.push_back(std::move(d));
            return true;
          });
      ASSERT_EQ(got.size(), one.size()) << c.what << ", " << threads << " threads";
      for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(got[i].status, one[i].status) << c.what << ", entry " << i << ", " << threads;
        // A plain comparison keeps a mismatch from printing two whole byte vectors.
        EXPECT_TRUE(got[i].bytes == one[i].bytes) << c.what << ", entry " << i << ", " << threads;
      }
    }
  }
}

TEST_F(EntryDecoding, TakingStopsWhereTheCallerSays) {
  Open(codec_testing::ManyEntries().Finish());
  WorkerPool pool(4);
  std::vector<std::size_t> taken;
  DecodeEntriesInOrder<StatusCode>(
      pool, entries_, [](const ArchiveEntry&, DecodedEntry& d) { return d.status; },
      [&](std::size_t i, StatusCode&) {
        taken.push_back(i);
        // The index is recorded before the answer is given, so entry 9, where 9 < 9 is false, is
        // still taken and ten indices are expected.
        return i < 9;
      });
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace kelp
