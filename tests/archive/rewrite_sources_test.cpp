// The entry an add writes describes the very bytes it packed: a source file
// that changes while it is added is refused, and the key of the bytes packed
// is there for the header filler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::NumberedEntries;
using testing::ReadArchive;

std::string Incompressible(std::size_t size) {
  std::mt19937 rng(7);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class RewriteSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
    SetArchiveOption(kStripDirectories);
  }
  void TearDown() override {
    ClearHeaderFiller();
    ClearArchiveOptions();
    ResetArchiveUnit();
  }
  testing::TempDrive drive_;
};

TEST_F(RewriteSourcesTest, FileChangedWhileItIsAddedIsRefusedAndTheArchiveStaysAsItWas) {
  struct Case {
    const char* what;
    std::string content;
    std::string change;  // written over the file while its entry is built
    bool append;
  };
  const Case cases[] = {
      {"text that grows", std::string(3000, 'a') + "end.", "more text", true},
      {"text overwritten, same size", std::string(3000, 'a'), std::string(3000, 'b'), false},
      // Stored entries read the file a second time: the bytes there must be those checked.
      {"stored data overwritten, same size", Incompressible(5000), Incompressible(4999) + "x",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive_.WriteFile("test.klp", ArchiveBytes(NumberedEntries(2)));
    const std::string before = drive_.ReadFile("test.klp");
    drive_.WriteFile("0003.PAS", c.content);
    // The filler runs after the data were read: the moment another program's write lands.
    SetHeaderFiller([&](EntryHeader&) {
      std::ofstream out(drive_.Host("0003.PAS"),
                        std::ios::binary | (c.append ? std::ios::app : std::ios::trunc));
      out << c.change;
    });
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    AddFiles("0003.PAS");
    EXPECT_EQ(ArchiveStatus(), kSourceChanged);
    EXPECT_EQ(drive_.ReadFile("test.klp"), before);
    EXPECT_EQ(ReadArchive("TEST.KLP").Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
    ClearHeaderFiller();
  }
}

TEST_F(RewriteSourcesTest, FillerSeesTheKeyOfTheBytesPacked) {
  drive_.WriteFile("0001.PAS", "123456789");
  drive_.WriteFile("0002.PAS", Incompressible(3000));
  std::vector<std::uint32_t> keys;
  SetHeaderFiller([&](EntryHeader& h) {
    keys.push_back(AddedFileKey());
    h.SetEntryKey(AddedFileKey());
  });
  CreateArchive("TEST.KLP");
  AddFiles("*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], 0x340BC6D9u) << "CRC-32 of 123456789 without the final inversion";
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : drive_.ReadFile("0002.PAS")) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  EXPECT_EQ(keys[1], crc);
  EXPECT_TRUE(ReadArchive("TEST.KLP").Sound());
}

}  // namespace
}  // namespace kelp
