// The buffered walk of the entry chain against the header-by-header one: on
// sound, cut and damaged chains, with buffers of many sizes, every step gives
// the same header, data position, read position, status and result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::FixtureEntry;

struct Step {
  bool result = false;
  StatusCode status = kOk;
  std::uint32_t data_position = 0;
  std::uint32_t read_position = 0;
  EntryHeader header;

  bool operator==(const Step& o) const {
    return result == o.result && status == o.status && data_position == o.data_position &&
           read_position == o.read_position && header.bytes == o.header.bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "{result " << s.result << ", status " << s.status << ", data " << s.data_position
             << ", read " << s.read_position << "}";
}

// Entries of the sizes given, with random data.
std::vector<FixtureEntry> EntriesOfSizes(std::initializer_list<std::size_t> sizes) {
  std::mt19937 rng(5);
  std::vector<FixtureEntry> entries;
  int n = 1;
  for (std::size_t size : sizes) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", n++);
    entries.push_back({name, data, "subject", "author"});
  }
  return entries;
}

class ChainReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchiveUnit(); }
  void TearDown() override { ResetArchiveUnit(); }

  // Steps of a walk over bytes, header by header (buffer_size 0) or through
  // a ChainReader with a buffer of that size. The walk goes on past
  // failures, as far as steps calls, so that what follows one is compared too.
  std::vector<Step> Walk(const std::string& bytes, int steps, std::uint32_t buffer_size) {
    drive_.WriteFile("walk.klp", bytes);
    ResetArchiveUnit();
    OpenArchive("WALK.KLP", dos::OpenMode::kRead);
    std::vector<Step> out;
    if (ArchiveStatus() != kOk) return out;
    ChainReader chain(buffer_size);
    for (int i = 0; i < steps; ++i) {
      Step s;
      s.data_position = 0xDEADBEEF;
      s.result = buffer_size == 0 ? ReadEntryHeader(s.header, s.data_position)
                                  : chain.Next(s.header, s.data_position);
      s.status = ArchiveStatus();
      s.read_position = Archive().read_position;
      out.push_back(s);
    }
    CloseArchive();
    return out;
  }

  void ExpectSameWalks(const std::string& bytes, int steps, const std::string& label) {
    const std::vector<Step> expected = Walk(bytes, steps, 0);
    for (std::uint32_t size : {1u, 269u, 300u, 1000u, 4096u, ChainReader::kDefaultBufferSize})
      ASSERT_EQ(Walk(bytes, steps, size), expected) << label << ", buffer of " << size << " bytes";
  }

  testing::TempDrive drive_;
};

TEST_F(ChainReaderTest, SoundChainsWalkAlikeWhateverTheBufferSize) {
  std::string title = "MIXED";
  // One entry larger than the reader's own buffer.
  std::string bytes = ArchiveBytes(EntriesOfSizes({0, 1, 268, 5000, 300 * 1024, 17}), &title);
  ExpectSameWalks(bytes, 9, "sound");
  ExpectSameWalks(std::string(700, 'x') + bytes, 9, "behind leading bytes");
}

// A small chain cut at every length: the end of the file meets the walk in
// every field of a header and of the data.
TEST_F(ChainReaderTest, ChainsCutAtEveryLengthWalkAlike) {
  std::string bytes = ArchiveBytes(EntriesOfSizes({0, 1, 40, 17}));
  for (std::size_t length = 8; length < bytes.size() && !HasFatalFailure(); ++length)
    ExpectSameWalks(bytes.substr(0, length), 8, "cut at " + std::to_string(length));
}

// Every byte of a small chain damaged in turn: marks, checksums, name
// lengths over the record's capacity and sizes beyond any file.
TEST_F(ChainReaderTest, ChainsDamagedAtEveryByteWalkAlike) {
  std::string bytes = ArchiveBytes(EntriesOfSizes({0, 40, 17}));
  for (std::size_t at = 0; at < bytes.size() && !HasFatalFailure(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(~damaged[at]);
    ExpectSameWalks(damaged, 6, "byte " + std::to_string(at));
  }
}

}  // namespace
}  // namespace kelp
