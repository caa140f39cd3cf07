// The peer check of the decoder: archives converted by klp-to-lha's
// converter are read by lhasa, a separate LHA extractor, which must accept
// every entry and print exactly the bytes our extraction gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "archive/codec_fixture.h"
#include "lha_peer/lha_convert.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::RandomBytes;
using codec_testing::ToBytes;
using codec_testing::ToString;

// The line runs in a shell, where command -v ends with 0 only if lhasa can be found; its output is
// discarded.
bool HaveLhasa() {
  return std::system("command -v lhasa >/dev/null 2>&1") == 0;
}

Bytes PascalText(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += "  WriteLn('line " + std::to_string(i * 7 % 113) + "', Count[" + std::to_string(i % 9) +
         "]);\r\n";
  }
  return ToBytes(s + "END.\r\n\x1A");
}

EntrySpec Entry(const std::string& name, Bytes data, char method = 'a') {
  EntrySpec e;
  e.name = name;
  e.data = std::move(data);
  e.method = method;
  return e;
}

class LhaPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveHooks();
  }
  void TearDown() override { ResetArchiveUnit(); }

  // Our extraction of every entry, concatenated in archive order.
  Bytes ExtractAll(const ArchiveBuilder& b) {
    OpenArchive("C:\\PEER.KLP", dos::OpenMode::kRead);
    EXPECT_EQ(ArchiveStatus(), kOk);
    Bytes all;
    // Headers and offsets come from the builder, not from a walk of the file, so b must be the
    // builder that made peer.klp.
    for (const auto& e : b.entries()) {
      // The sink appends to all, so the blocks of one entry join up and the next entry follows
      // straight on.
      SetExtractSink(
          [&all](const std::uint8_t* p, std::uint16_t n) { all.insert(all.end(), p, p + n); });
      ExtractEntry(e.header, e.data_offset);
      EXPECT_EQ(ArchiveStatus(), kOk) << e.header.Name().view();
    }
    CloseArchive();
    return all;
  }

  testing::TempDrive drive_;
};

TEST_F(LhaPeer, LhasaPrintsTheBytesOurExtractionGives) {
  if (!HaveLhasa()) GTEST_SKIP() << "lhasa is not installed (scripts/install-deps.sh installs it)";
  struct Case {
    const char* what;
    std::vector<EntrySpec> entries;
  };
  std::vector<Case> cases = {
      {"a text", {Entry("0001.PAS", PascalText(200))}},
      {"a run of one byte (matches of distance 1)", {Entry("0002.PAS", Bytes(5000, 'A'))}},
      {"noise past a model rebuild", {Entry("0003.PAS", RandomBytes(40000, 1), '1')}},
      {"stored and empty entries between packed ones",
       {Entry("0004.PAS", PascalText(30)), Entry("0005.PAS", RandomBytes(10000, 2), '0'),
        Entry("0006.PAS", Bytes(), '0'), Entry("0007.PAS", PascalText(3000))}},
  };
  Case sources{"sources", {}};
  // Counting from 10 keeps the names at four digits: twelve files run from 0010.PAS to 0021.PAS.
  int n = 10;
  for (Bytes& f : codec_testing::SnippetCorpus(12)) {
    sources.entries.push_back(Entry("00" + std::to_string(n++) + ".PAS", std::move(f)));
  }
  if (!sources.entries.empty()) cases.push_back(std::move(sources));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder b;
    Bytes expected;
    for (const EntrySpec& e : c.entries) {
      b.Add(e);
      expected.insert(expected.end(), e.data.begin(), e.data.end());
    }
    const Bytes klp = b.Finish();
    Bytes lha;
    std::string error;
    ASSERT_TRUE(lha_peer::ConvertToLha(klp, &lha, &error)) << error;
    drive_.WriteFile("peer.klp", ToString(klp));
    drive_.WriteFile("peer.lzh", ToString(lha));

    // Both readers are compared with the same source bytes, so when both checks pass they also
    // agree with each other.
    EXPECT_EQ(ExtractAll(b), expected);
    auto tested = testing::RunProgram(drive_, "lhasa", {"-t", "peer.lzh"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    // The p prints the entries to standard output, and the q keeps out the headers that would
    // otherwise mix with the bytes compared.
    auto printed = testing::RunProgram(drive_, "lhasa", {"-pq", "peer.lzh"});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_TRUE(ToBytes(printed.out) == expected)
        << "lhasa printed " << printed.out.size() << " bytes, expected " << expected.size();
  }
}

TEST_F(LhaPeer, LhasaRejectsADamagedStreamThatOurCrcCheckRejects) {
  if (!HaveLhasa()) GTEST_SKIP() << "lhasa is not installed (scripts/install-deps.sh installs it)";
  ArchiveBuilder b;
  b.Add(Entry("0001.PAS", PascalText(400)));
  Bytes klp = b.Finish();
  const auto& e = b.entries()[0];
  // Flips the lowest bit of the eighth byte from the end of the packed data: 1000 packed bytes at
  // offset 200 would make this index 1192. The header stays intact, so the converter still accepts
  // the archive and only decoding reveals the damage.
  klp[e.data_offset + e.packed.size() - 8] ^= 0x01;
  Bytes lha;
  std::string error;
  ASSERT_TRUE(lha_peer::ConvertToLha(klp, &lha, &error)) << error;
  drive_.WriteFile("peer.klp", ToString(klp));
  drive_.WriteFile("peer.lzh", ToString(lha));

  OpenArchive("C:\\PEER.KLP", dos::OpenMode::kRead);
  ASSERT_EQ(ArchiveStatus(), kOk);
  SetExtractSink([](const std::uint8_t*, std::uint16_t) {});
  ExtractEntry(e.header, e.data_offset);
  EXPECT_EQ(ArchiveStatus(), kBadDataCrc);
  CloseArchive();
  EXPECT_NE(testing::RunProgram(drive_, "lhasa", {"-t", "peer.lzh"}).exit_code, 0);
}

TEST_F(LhaPeer, TheConverterRefusesADamagedChain) {
  ArchiveBuilder b;
  b.Add(Entry("0001.PAS", PascalText(50))).Add(Entry("0002.PAS", PascalText(60)));
  const Bytes klp = b.Finish();
  const std::uint32_t second = b.entries()[1].header_offset;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  Bytes bad_sum = klp;
  // Byte 1 of a header is its checksum; changing it alone makes the header disagree with its own
  // sum.
  bad_sum[second + 1] ^= 1;
  Bytes bad_method = klp;
  bad_method[second + 5] = '7';
  // Raising the method from '1' to '7' adds 6 to the header's byte sum, so the checksum rises by 6
  // as well, wrapping at 256. Without this the converter would report a damaged header instead of
  // the unknown method.
  bad_method[second + 1] = static_cast<std::uint8_t>(bad_method[second + 1] + '7' - '1');
  // The messages count entries from 1. With just the terminator cut off both entries are whole, so
  // the error falls on entry 3, where the next header or the terminator should begin.
  const Case cases[] = {
      {"cut in the second header", Bytes(klp.begin(), klp.begin() + second + 40),
       "entry 2: damaged header"},
      {"cut in the second entry's data",
       Bytes(klp.begin(), klp.begin() + b.entries()[1].data_offset + 5),
       "entry 2: packed data cut short"},
      {"cut before the terminator", Bytes(klp.begin(), klp.begin() + b.terminator_offset()),
       "entry 3: the chain runs into the end of the file"},
      {"a wrong header checksum", bad_sum, "entry 2: damaged header"},
      {"an unknown method", bad_method, "entry 2: unknown method"},
      {"no entry at all", Bytes(300, 0), "no entry in the first 2048 bytes"},
  };
  for (const Case& c : cases) {
    Bytes lha;
    std::string error;
    EXPECT_FALSE(lha_peer::ConvertToLha(c.bytes, &lha, &error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

}  // namespace
}  // namespace kelp
