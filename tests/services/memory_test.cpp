/*
 * Checks a heap with a settable limit and an account of the bytes in use, and the length-prefixed
 * texts stored on it. The tests set a limit, take blocks and compare MaxAvail and HeapInUse after
 * each step. Blocks are freed with the size they were taken with, and the account has to return to
 * 0.
 */
#include "services/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

// Restores the unlimited heap whatever a test leaves behind.
class MemoryTest : public ::testing::Test {
 protected:
  ~MemoryTest() override { SetHeapLimit(0); }
};

TEST_F(MemoryTest, AllocBlockBeyondTheFreeMemoryGivesFalseAndNil) {
  SetHeapLimit(1000);
  // A non-null start value shows that a later null was written by AllocBlock.
  void* a = reinterpret_cast<void*>(1);
  ASSERT_TRUE(AllocBlock(&a, 600));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MaxAvail(), 400u);
  void* b = reinterpret_cast<void*>(1);
  // With 600 of 1000 bytes taken, 401 is one too many, while 400 fits exactly.
  EXPECT_FALSE(AllocBlock(&b, 401));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(HeapInUse(), 600u);
  ASSERT_TRUE(AllocBlock(&b, 400));
  EXPECT_EQ(MaxAvail(), 0u);
  FreeBlock(&a, 600);
  FreeBlock(&b, 400);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(HeapInUse(), 0u);
  EXPECT_EQ(MaxAvail(), 1000u);
}

TEST_F(MemoryTest, FreeBlockLeavesANilAddressAlone) {
  void* p = nullptr;
  FreeBlock(&p, 100);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(HeapInUse(), 0u);
}

// No limit is set here, so the host allocator itself has to refuse the size.
TEST_F(MemoryTest, AHostRefusalIsAFalseResultNotAnEnd) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(AllocBlock(&p, static_cast<std::size_t>(-1) / 2));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(HeapInUse(), 0u);
}

// One length byte and four characters make the five bytes in use.
TEST_F(MemoryTest, HeapTextHoldsLengthAndCharactersInExactlyItsBytes) {
  HeapText h = TextToHeap("KELP");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h[0], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 1), 4), "KELP");
  EXPECT_EQ(HeapInUse(), 5u);
  EXPECT_EQ(HeapTextValue(h), "KELP");
  FreeHeapText(h);
  EXPECT_EQ(HeapInUse(), 0u);
  FreeHeapText(nullptr);
  EXPECT_EQ(HeapTextValue(nullptr), "");
}

// The length has to fit in one byte, hence 255. Under a limit of 10, nine characters and the
// length byte fit exactly.
TEST_F(MemoryTest, HeapTextIsCutAt255AndRefusedWhenTheLargestBlockIsTooSmall) {
  HeapText h = TextToHeap(std::string(300, 'x'));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h[0], 255);
  EXPECT_EQ(HeapTextValue(h).size(), 255u);
  FreeHeapText(h);
  SetHeapLimit(10);
  EXPECT_EQ(TextToHeap("123456789A"), nullptr);  // needs 11
  EXPECT_EQ(HeapInUse(), 0u);
  HeapText fits = TextToHeap("123456789");
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(MaxAvail(), 0u);
  FreeHeapText(fits);
  HeapText empty = TextToHeap("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(HeapTextValue(empty), "");
  FreeHeapText(empty);
  EXPECT_EQ(HeapInUse(), 0u);
}

}  // namespace
}  // namespace kelp
