// The payload behind the program image: measuring, the copy in passes of
// at most 65521 bytes, the free-space rule, the fallback archive, and the
// fault of an unreported failed copy.
#include "driver/payload.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver_fixture.h"
#include "services/memory.h"

namespace kelp::testing {
namespace {

class PayloadTest : public DriverTest {};

// An MZ header of 28 bytes with the page count and the last page's byte count.
std::string MzHeader(std::uint16_t last_page, std::uint16_t pages) {
  std::string h(28, '\0');
  h[0] = 'M';
  h[1] = 'Z';
  // Both fields are stored low byte first: 263 pages (0x0107) become the bytes 07 01.
  h[2] = static_cast<char>(last_page & 0xFF);
  h[3] = static_cast<char>(last_page >> 8);
  h[4] = static_cast<char>(pages & 0xFF);
  h[5] = static_cast<char>(pages >> 8);
  return h;
}

// Adding i / 251 shifts the 256-byte cycle of i * 131 as the text goes on, so a block that is
// lost, repeated or out of place shows in the comparison.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

TEST_F(PayloadTest, MeasuresTheMzImageAndTheFile) {
  struct Case {
    std::uint16_t last_page;
    std::uint16_t pages;
    std::size_t file_size;
    std::int32_t image;
  };
  // A last-page count of 0 means that the last 512-byte page is full: 263 * 512 = 134656. With 192
  // bytes in the last page the image is 262 * 512 + 192 = 134336.
  const Case cases[] = {
      {0, 263, 134656 + 1000, 134656},
      {192, 263, 134336 + 637468, 134336},
      {192, 263, 134336, 134336},  // nothing appended
  };
  for (const Case& c : cases) {
    std::string bytes = MzHeader(c.last_page, c.pages);
    bytes.resize(c.file_size, 'x');
    drive_.WriteFile("PROG.EXE", bytes);
    // The -1 is no possible size, so a result that was not written fails the checks.
    std::int32_t file_size = -1;
    std::int32_t image = -1;
    const bool differ = MeasureProgramFile("PROG.EXE", &file_size, &image);
    EXPECT_EQ(file_size, static_cast<std::int32_t>(c.file_size));
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(differ, file_size != image);
  }
  // A missing file gives 0 for both sizes, so they do not differ and the answer is false. A file
  // without the MZ mark has an image of 0 but a real file size, so the answer is true and the
  // whole file counts as lying behind the image.
  std::int32_t file_size = -1;
  std::int32_t image = -1;
  EXPECT_FALSE(MeasureProgramFile("NONE.EXE", &file_size, &image));
  EXPECT_EQ(file_size, 0);
  EXPECT_EQ(image, 0);
  drive_.WriteFile("TEXT.EXE", "not a program at all");
  EXPECT_TRUE(MeasureProgramFile("TEXT.EXE", &file_size, &image));
  EXPECT_EQ(image, 0);
}

TEST_F(PayloadTest, TailIsCopiedInPassesOfTheBuffer) {
  struct Case {
    std::size_t payload;
    int passes;
  };
  // The copy ends with a pass that does not fill the buffer, so the count is payload / 65521 + 1.
  // Exactly 65521 bytes therefore need a second, empty pass, and an empty payload still takes one.
  const Case cases[] = {{0, 1}, {1000, 1}, {65520, 1}, {65521, 2}, {65522, 2}, {3 * 65521, 4}};
  for (const Case& c : cases) {
    const std::string payload = Pattern(c.payload);
    drive_.WriteFile("PROG.EXE", std::string(300, 'i') + payload);
    // For the empty payload this old text would still be there if the copy did not cut the file
    // first.
    drive_.WriteFile("OUT.DDD", "old contents that the copy must replace");
    TailCopyOutcome outcome;
    ASSERT_TRUE(CopyFileTail("PROG.EXE", "OUT.DDD", 300, &outcome)) << c.payload;
    EXPECT_EQ(outcome.passes, c.passes) << c.payload;
    EXPECT_EQ(drive_.ReadFile("OUT.DDD"), payload) << c.payload;
  }
}

TEST_F(PayloadTest, CopyCompletesWithASmallerBufferWhenMemoryIsShort) {
  const std::string payload = Pattern(100000);
  drive_.WriteFile("PROG.EXE", "head" + payload);
  // A buffer within the 20000 bytes left needs at least five full passes for 100000 bytes, and
  // then one that is short or empty, hence more than five.
  SetHeapLimit(HeapInUse() + 20000);
  TailCopyOutcome outcome;
  EXPECT_TRUE(CopyFileTail("PROG.EXE", "OUT.DDD", 4, &outcome));
  SetHeapLimit(0);
  EXPECT_GT(outcome.passes, 5);
  EXPECT_EQ(drive_.ReadFile("OUT.DDD"), payload);
}

TEST_F(PayloadTest, CopyReportsItsFailures) {
  drive_.WriteFile("PROG.EXE", "headpayload");
  TailCopyOutcome outcome;
  EXPECT_FALSE(CopyFileTail("NONE.EXE", "OUT.DDD", 4, &outcome));
  EXPECT_EQ(outcome.error, kFileNotFound);
  // The source exists this time, so the error comes from the target: a missing directory reports
  // kPathNotFound, not kFileNotFound.
  EXPECT_FALSE(CopyFileTail("PROG.EXE", "NODIR\\OUT.DDD", 4, &outcome));
  EXPECT_EQ(outcome.error, kPathNotFound);
  // Source and target are both good now, so only the failing write can end the copy. The injection
  // stays on until it is set back to 0.
  dos::InjectWriteFailureEvery(1);
  EXPECT_FALSE(CopyFileTail("PROG.EXE", "OUT.DDD", 4, &outcome));
  dos::InjectWriteFailureEvery(0);
  EXPECT_EQ(outcome.error, kDiskFull);
}

TEST_F(PayloadTest, NeededSpaceIsTwiceThePayloadAndItsMessageShowsTheNumber) {
  // The payload is the file size less the image size, 637468 bytes, and twice that is 1274936. The
  // last case below doubles 0x50000000 to 0xA0000000, which is negative as a signed 32-bit number.
  EXPECT_EQ(NeededDiskSpace(134336 + 637468, 134336), 1274936);
  EXPECT_EQ(DiskSpaceMessage(1274936), "We Need AT LEAST 1274936 bytes of FREE disk space");
  EXPECT_EQ(NeededDiskSpace(5000, 5000), 0);
  // A program that could not be measured counts whole.
  EXPECT_EQ(NeededDiskSpace(1000, 0), 2000);
  // 32-bit signed arithmetic, as the rule says.
  EXPECT_EQ(NeededDiskSpace(0x50000000u, 0), static_cast<std::int32_t>(0xA0000000u));
}

TEST_F(PayloadTest, ProgramWithoutPayloadUsesTheFallbackArchive) {
  // One page with 100 bytes in it makes an image of 100 bytes, the size of the file, so nothing
  // lies behind it and no payload is written out.
  std::string bytes = MzHeader(100, 1);
  bytes.resize(100, 'p');
  drive_.WriteFile("PROG.EXE", bytes);
  WriteFallbackPayload({{"A.PAS", "CRC.KLP", "a", 1, "a\x1a"}});
  Update().program_file = "C:\\PROG.EXE";
  WritePayloadOut();
  // The fallback path names no drive, so it is found on the current one, which the fixture maps to
  // its temporary directory.
  EXPECT_EQ(Update().payload_file, "\\KELP\\FILES\\REDEDOZI.KLP");
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("KELP9708.DDD")));
  LoadPayload();
  EXPECT_EQ(PayloadList().count, 1);
}

TEST_F(PayloadTest, AppendedPayloadIsWrittenOutAndLoaded) {
  std::string bytes = MzHeader(100, 1);
  bytes.resize(100, 'p');
  const std::string payload = SnippetArchiveBytes(
      {{"A.PAS", "CRC.KLP", "a", 1, "a\x1a"}, {"B.PAS", "DOS.KLP", "b", 2, "b\x1a"}});
  // The image ends at byte 100, so the tail to be written out is the archive, byte for byte.
  drive_.WriteFile("PROG.EXE", bytes + payload);
  Update().program_file = "C:\\PROG.EXE";
  WritePayloadOut();
  // In the run's own directory, not under a name of the current directory.
  ASSERT_FALSE(Update().work_dir.empty());
  EXPECT_EQ(Update().payload_file, Update().work_dir + "\\KELP9708.DDD");
  EXPECT_EQ(drive_.ReadFile(Update().work_dir.str() + "/KELP9708.DDD"), payload);
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("KELP9708.DDD")));
  LoadPayload();
  EXPECT_EQ(PayloadList().count, 2);
}

TEST_F(PayloadTest, MissingPayloadStopsWithItsName) {
  std::string bytes = MzHeader(100, 1);
  bytes.resize(100, 'p');
  drive_.WriteFile("PROG.EXE", bytes);
  Update().program_file = "C:\\PROG.EXE";
  SetFatalStopToStandardError(true);
  // No fallback archive was written, so the name chosen by WritePayloadOut leads to no file and
  // the stop comes in LoadPayload. The statement runs in a child process, whose exit code and
  // standard error are checked. Four backslashes in the pattern match a single one in the message.
  EXPECT_EXIT(
      {
        WritePayloadOut();
        LoadPayload();
      },
      ::testing::ExitedWithCode(1),
      "^ERROR : \\\\KELP\\\\FILES\\\\REDEDOZI\\.KLP file not found !!\n");
}

TEST_F(PayloadTest, PayloadWithoutEntriesStops) {
  std::string bytes = MzHeader(100, 1);
  bytes.resize(100, 'p');
  // The zero byte is the terminator of an archive with no entries. It and the header make the file
  // longer than its image, so this payload is written out and the fallback is not used.
  drive_.WriteFile("PROG.EXE", bytes + std::string(1, '\0') + ArchiveHeaderBytes("EMPTY", 0));
  Update().program_file = "C:\\PROG.EXE";
  SetFatalStopToStandardError(true);
  EXPECT_EXIT(
      {
        WritePayloadOut();
        LoadPayload();
      },
      ::testing::ExitedWithCode(1),
      "^ERROR : (BAD KELP file format|KELP file\\. No files in KELP file)\n");
}

// Fault: a failed copy of the payload was not reported, and its partial
// file stayed behind.
TEST_F(PayloadTest, FailedCopyStopsWithItsStatusAndErasesThePartialFile) {
  std::string bytes = MzHeader(100, 1);
  bytes.resize(100, 'p');
  // 200000 bytes take four passes, so there is a second write to fail after the first block has
  // reached the disk.
  drive_.WriteFile("PROG.EXE", bytes + Pattern(200000));
  Update().program_file = "C:\\PROG.EXE";
  SetFatalStopToStandardError(true);
  // If the run went on after the failed copy, it would end with code 3 and another message, and
  // the test would fail.
  EXPECT_EXIT(
      {
        // The second write fails: one block is on the disk already.
        dos::InjectWriteFailureEvery(2);
        WritePayloadOut();
        std::fprintf(stderr, "copy went on\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : KELP file\\. Disk is full\n");
  // The stop ends only the child process. Its files were written to the temporary drive, so the
  // parent can look there for anything left behind.
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("KELP9708.DDD")));
  // Nor is the run's own directory with the partial file left.
  for (const auto& e : std::filesystem::directory_iterator(drive_.root()))
    EXPECT_FALSE(e.path().filename().string().starts_with("KU")) << e.path();
}

}  // namespace
}  // namespace kelp::testing
