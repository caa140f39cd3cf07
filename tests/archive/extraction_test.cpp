/*
 * Builds small archives in memory, writes them to a temporary drive and extracts their entries
 * into a sink that records block sizes and bytes. A typical test opens the archive, sets a sink,
 * extracts by header and data offset, then compares the status, the blocks and the bytes. The open
 * archive, its status and the hooks are shared state outside the test objects, so the fixture
 * resets them around each test. The cases cover stored and packed data, wrong CRCs, cut files, a
 * short heap and a corpus round trip.
 */
#include "archive/extraction.h"

#include <gtest/gtest.h>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/crc16.h"
#include "archive/encoder.h"
#include "codec_fixture.h"
#include "services/memory.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;

// What a sink received.
struct Received {
  std::vector<int> blocks;
  Bytes bytes;
  ExtractSink Sink() {
    // The function keeps the address of this object, so the object must stay in place until the
    // extraction is over or the sink is cleared.
    return [this](const std::uint8_t* b, std::uint16_t n) {
      blocks.push_back(n);
      bytes.insert(bytes.end(), b, b + n);
    };
  }
};

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  // The second term changes every 128 bytes, so blocks differ: byte 0 is 0 but byte 4096 is 32. A
  // block delivered twice or out of order would show.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
  return b;
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveHooks();
  }
  void TearDown() override {
    ResetArchiveUnit();
    ClearArchiveHooks();
    SetHeapLimit(0);
  }
  // Writes the archive and opens it.
  void Open(const Bytes& bytes) {
    drive_.WriteFile("topic.klp", ToString(bytes));
    OpenArchive("C:\\TOPIC.KLP");
    // In a helper a failed ASSERT leaves only the helper; the test that called it goes on.
    ASSERT_EQ(ArchiveStatus(), kOk);
  }
  void Extract(const codec_testing::BuiltEntry& e) {
    ExtractEntry(e.header, e.data_offset, "IGNORED.PAS");
  }

  testing::TempDrive drive_;
};

TEST_F(Extraction, StoredEntriesArriveInBlocksOf4096) {
  struct Case {
    std::size_t size;
    std::vector<int> blocks;
  };
  // A full last block is not followed by an empty one, and an entry of 0 bytes makes no call at
  // all.
  const Case cases[] = {{10000, {4096, 4096, 1808}}, {4096, {4096}}, {1, {1}}, {0, {}}};
  for (const Case& c : cases) {
    ArchiveBuilder b;
    EntrySpec e;
    e.method = '0';
    e.data = Pattern(c.size);
    b.Add(e);
    Open(b.Finish());
    Received got;
    SetExtractSink(got.Sink());
    Extract(b.entries()[0]);
    EXPECT_EQ(ArchiveStatus(), kOk) << c.size;
    EXPECT_EQ(got.blocks, c.blocks) << c.size;
    EXPECT_EQ(got.bytes, e.data) << c.size;
    CloseArchive();
  }
}

TEST_F(Extraction, PackedEntriesArriveWholeInBlocksOfAtLeast4096) {
  ArchiveBuilder b;
  EntrySpec e;
  e.data = Pattern(30000);
  // Spaces at every third byte make the pattern worth packing. Were it stored instead, the check
  // of the method below would stop the test.
  for (int i = 0; i < 30000; i += 3) e.data[i] = ' ';
  b.Add(e);
  ASSERT_EQ(b.entries()[0].header.MethodChar(), '1');
  Open(b.Finish());
  Received got;
  SetExtractSink(got.Sink());
  Extract(b.entries()[0]);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(got.bytes, e.data);
  // The last block holds the remainder and is left out of the check. 4155 is 4095 waiting bytes
  // plus a longest match of 60: a block goes out once at least 4096 are there.
  ASSERT_GE(got.blocks.size(), 2u);
  for (std::size_t i = 0; i + 1 < got.blocks.size(); ++i) {
    EXPECT_GE(got.blocks[i], 4096);
    EXPECT_LE(got.blocks[i], 4155);
  }
}

TEST_F(Extraction, AnUnknownMethodDeliversNothing) {
  for (char method : {'2', 'x', '\0'}) {
    ArchiveBuilder b;
    EntrySpec e;
    e.method = method;
    e.data = Pattern(100);
    b.Add(e);
    Open(b.Finish());
    Received got;
    SetExtractSink(got.Sink());
    Extract(b.entries()[0]);
    EXPECT_EQ(ArchiveStatus(), kUnknownMethod);
    EXPECT_TRUE(got.blocks.empty());
    // The sink is used up although nothing was delivered, unlike after the memory failures further
    // down.
    EXPECT_FALSE(ExtractSinkSet());
    CloseArchive();
  }
}

TEST_F(Extraction, AWrongDataCrcIsReportedAfterEveryBlockWasDelivered) {
  for (char method : {'0', '1'}) {
    ArchiveBuilder b;
    EntrySpec e;
    e.method = method;
    e.data = Bytes(9000, 'z');
    b.Add(e);
    EntryHeader header = b.entries()[0].header;
    // Only this copy is changed and the archive keeps the right CRC: the extraction checks against
    // the header it is given.
    header.SetDataCrc(header.DataCrc() ^ 0x0100);
    Open(b.Finish());
    Received got;
    SetExtractSink(got.Sink());
    ExtractEntry(header, b.entries()[0].data_offset);
    EXPECT_EQ(ArchiveStatus(), kBadDataCrc) << method;
    // The CRC is known only after the last byte, so a receiver must not rely on the data before it
    // has seen the status.
    EXPECT_EQ(got.bytes, e.data) << method;
    CloseArchive();
  }
}

TEST_F(Extraction, EachExtractionNeedsItsOwnSink) {
  ArchiveBuilder b;
  EntrySpec e;
  e.data = Pattern(500);
  b.Add(e);
  Open(b.Finish());
  Received first;
  SetExtractSink(first.Sink());
  Extract(b.entries()[0]);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_FALSE(ExtractSinkSet());
  Extract(b.entries()[0]);
  EXPECT_EQ(ArchiveStatus(), kOk);  // the data are checked all the same
  EXPECT_EQ(first.bytes, e.data);   // nothing more reached the first sink
  Received second;
  SetExtractSink(second.Sink());
  Extract(b.entries()[0]);
  EXPECT_EQ(second.bytes, e.data);
}

TEST_F(Extraction, FailuresBeforeTheDataLeaveTheSinkSet) {
  ArchiveBuilder b;
  EntrySpec e;
  e.data = Pattern(500);
  b.Add(e);
  Open(b.Finish());
  Received got;
  // Room for neither buffer, then for the output buffer only.
  for (std::size_t room : {1000u, 5000u}) {
    SetExtractSink(got.Sink());
    // Taken with the archive open and the sink set, so the limit leaves exactly room bytes to
    // spare.
    const std::size_t before = HeapInUse();
    SetHeapLimit(before + room);
    Extract(b.entries()[0]);
    SetHeapLimit(0);
    EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory) << room;
    EXPECT_EQ(HeapInUse(), before) << room;
    EXPECT_TRUE(ExtractSinkSet()) << room;
  }
  // The variable got goes out of scope before TearDown runs, so the sink that refers to it is
  // cleared here.
  ClearArchiveHooks();
  EXPECT_FALSE(ExtractSinkSet());
  EXPECT_TRUE(got.blocks.empty());
}

TEST_F(Extraction, ClearingTheHooksAlsoRemovesTheHeaderFiller) {
  SetHeaderFiller([](EntryHeader& h) { h.SetSubject("FILLED"); });
  SetExtractSink([](const std::uint8_t*, std::uint16_t) {});
  ClearArchiveHooks();
  EXPECT_FALSE(ExtractSinkSet());
  drive_.WriteFile("0001.PAS", "program p; begin end.\r\n\x1a");
  CreateArchive("C:\\HOOKS.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  AddFiles("C:\\0001.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  OpenArchive("C:\\HOOKS.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EntryHeader header;
  std::uint32_t data = 0;
  ASSERT_TRUE(ReadEntryHeader(header, data));
  EXPECT_EQ(header.Subject(), "");
}

TEST_F(Extraction, DataCutShortGiveAReadFailure) {
  for (char method : {'0', '1'}) {
    ArchiveBuilder b;
    EntrySpec e;
    e.method = method;
    e.data = Pattern(20000);
    b.Add(e);
    Bytes bytes = b.Finish();
    // The header stays whole and half of the packed data is left; the archive still opens without
    // anything that followed.
    bytes.resize(b.entries()[0].data_offset + b.entries()[0].packed.size() / 2);
    Open(bytes);
    Received got;
    SetExtractSink(got.Sink());
    Extract(b.entries()[0]);
    EXPECT_EQ(ArchiveStatus(), kReadBeyondEnd) << method;
    EXPECT_LT(got.bytes.size(), e.data.size());
    CloseArchive();
  }
}

TEST_F(Extraction, AnArchiveCutAtAnyOffsetNeverDeliversWrongDataAsGood) {
  ArchiveBuilder b;
  EntrySpec e;
  e.data = Pattern(3000);
  for (int i = 0; i < 3000; i += 2) e.data[i] = 'k';
  b.Add(e);
  const Bytes first = e.data;
  e.name = "0002.PAS";
  e.method = '0';
  e.data = Pattern(700);
  b.Add(e);
  const Bytes datas[] = {first, e.data};
  const Bytes full = b.Finish();
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    drive_.WriteFile("topic.klp", ToString(Bytes(full.begin(), full.begin() + cut)));
    OpenArchive("C:\\TOPIC.KLP");
    if (ArchiveStatus() != kOk) {
      CloseArchive();
      continue;
    }
    Archive().read_position = Archive().first_entry_offset;
    EntryHeader header;
    std::uint32_t data = 0;
    for (std::size_t n = 0; ReadEntryHeader(header, data); ++n) {
      // After the header is read this is the place of the next one. Extraction may move the
      // position, so it is saved here and put back below.
      const std::uint32_t next = Archive().read_position;
      Received got;
      SetExtractSink(got.Sink());
      ExtractEntry(header, data);
      // Holds for failed extractions too; only kOk promises the right bytes.
      ASSERT_LE(got.bytes.size(), header.UnpackedSize()) << "cut at " << cut;
      if (ArchiveStatus() == kOk) {
        ASSERT_EQ(got.bytes, datas[n]) << "cut at " << cut;
      }
      Archive().read_position = next;
    }
    CloseArchive();
  }
}

TEST_F(Extraction, ACorpusRoundTripsThroughAnArchiveAndReencodesToTheSameBytes) {
  std::vector<Bytes> corpus = codec_testing::SnippetCorpus(1000);
  if (corpus.size() < 1000) GTEST_SKIP() << "the Free Pascal sources are not installed";
  ArchiveBuilder b;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    EntrySpec e;
    // Adding 10000 and dropping the first digit pads with zeros: 7 gives 10007 and then 0007.PAS.
    e.name = std::to_string(10000 + i).substr(1) + ".PAS";
    e.data = corpus[i];
    b.Add(e);
  }
  Open(b.Finish());
  EncoderBuffers buffers;
  ASSERT_TRUE(buffers.Allocate());
  std::size_t packed_entries = 0;
  Archive().read_position = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const auto& built = b.entries()[i];
    EntryHeader header;
    std::uint32_t data = 0;
    ASSERT_TRUE(ReadEntryHeader(header, data)) << i;
    Received got;
    SetExtractSink(got.Sink());
    ExtractEntry(header, data);
    ASSERT_EQ(ArchiveStatus(), kOk) << i;
    ASSERT_EQ(got.bytes, corpus[i]) << i;
    if (header.MethodChar() != '1') continue;
    ++packed_entries;
    for (std::size_t k = 0; k + 1 < got.blocks.size(); ++k) {
      ASSERT_GE(got.blocks[k], 4096) << i;
      ASSERT_LE(got.blocks[k], 4155) << i;
    }
    // Re-encode the decoded bytes from a file, with buffers shared by all entries.
    drive_.WriteFile("source.pas", ToString(got.bytes));
    dos::File source;
    dos::File output;
    ASSERT_EQ(source.Open("C:\\SOURCE.PAS", dos::OpenMode::kRead), kOk);
    ASSERT_EQ(output.Create("C:\\PACKED.BIN"), kOk);
    EncodeResult r = EncodeData(source, output, buffers);
    ASSERT_EQ(r.status, kOk);
    EXPECT_EQ(r.codesize, header.PackedSize()) << i;
    EXPECT_EQ(r.crc, header.DataCrc()) << i;
    // Closed before the file is read back, so that no output is still pending.
    output.Close();
    ASSERT_EQ(ToBytes(drive_.ReadFile("PACKED.BIN")), built.packed) << i;
  }
  // Guards against a loop that passes by skipping entries; the bound relies on the full 1000 of
  // them.
  EXPECT_GT(packed_entries, 990u);
}

}  // namespace
}  // namespace kelp
