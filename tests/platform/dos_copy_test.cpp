// File-to-file copy of the host layer: a range of one file goes to another's
// position, by the kernel where it can and through memory where it cannot.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "platform/dos_files.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class DosCopyTest : public ::testing::Test {
 protected:
  void TearDown() override { dos::InjectWriteFailureEvery(0); }

  // SOURCE.BIN with the bytes, open for reading, and a new TARGET.BIN.
  void OpenBoth(const std::string& bytes) {
    drive_.WriteFile("SOURCE.BIN", bytes);
    ASSERT_EQ(from_.Open("SOURCE.BIN", dos::OpenMode::kRead), kOk);
    ASSERT_EQ(to_.Create("TARGET.BIN"), kOk);
  }
  std::string Target() {
    to_.Close();
    return drive_.ReadFile("TARGET.BIN");
  }

  testing::TempDrive drive_;
  dos::File from_;
  dos::File to_;
};

struct RangeCase {
  const char* label;
  std::uint32_t offset;
  std::uint32_t count;
};

class DosCopyRangeTest : public DosCopyTest, public ::testing::WithParamInterface<RangeCase> {};

// The range lands at the target's position behind what it held; the source's
// own position does not move.
TEST_P(DosCopyRangeTest, CopiesTheRangeToTheTargetsPosition) {
  const RangeCase& c = GetParam();
  const std::string source = RandomBytes(3 * 1024 * 1024 + 17, 7);
  OpenBoth(source);
  ASSERT_EQ(from_.Seek(5, dos::SeekOrigin::kStart), kOk);
  ASSERT_EQ(to_.WriteExact("head", 4), kOk);
  std::uint32_t copied = 0;
  ASSERT_EQ(to_.CopyFrom(from_, c.offset, c.count, &copied), kOk);
  EXPECT_EQ(copied, c.count);
  ASSERT_EQ(to_.WriteExact("tail", 4), kOk);
  std::uint32_t position = 0;
  ASSERT_EQ(from_.Position(&position), kOk);
  EXPECT_EQ(position, 5u);
  // Compared as a truth value: a difference in megabytes is no message to print.
  EXPECT_TRUE(Target() == "head" + source.substr(c.offset, c.count) + "tail");
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DosCopyRangeTest,
    ::testing::Values(RangeCase{"nothing", 100, 0}, RangeCase{"one_byte_inside", 4097, 1},
                      RangeCase{"up_to_the_end", 1000, 3 * 1024 * 1024 + 17 - 1000},
                      RangeCase{"more_than_a_step", 3, 2 * 1024 * 1024 + 5}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DosCopyTest, ASourceThatEndsFirstGives100AndWhatWasThere) {
  OpenBoth("0123456789");
  std::uint32_t copied = 0;
  EXPECT_EQ(to_.CopyFrom(from_, 6, 10, &copied), kReadBeyondEnd);
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(Target(), "6789");
}

// A file whose size the kernel does not know (proc) is copied through memory.
TEST_F(DosCopyTest, AFileTheKernelCannotCopyGoesThroughMemory) {
  std::ifstream in("/proc/version", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(text.size(), 12u);
  dos::MapDrive('P', "/proc");
  ASSERT_EQ(from_.Open("P:\\VERSION", dos::OpenMode::kRead), kOk);
  ASSERT_EQ(to_.Create("C:\\TARGET.BIN"), kOk);
  std::uint32_t copied = 0;
  ASSERT_EQ(to_.CopyFrom(from_, 2, 10, &copied), kOk);
  EXPECT_EQ(copied, 10u);
  EXPECT_EQ(Target(), text.substr(2, 10));
}

TEST_F(DosCopyTest, AFullDiskCopiesNothingAndSaysSoInTheCount) {
  OpenBoth(RandomBytes(5000, 3));
  dos::InjectWriteFailureEvery(1);
  std::uint32_t copied = 99;
  EXPECT_EQ(to_.CopyFrom(from_, 0, 5000, &copied), kOk);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(Target(), "");
}

}  // namespace
}  // namespace kelp
