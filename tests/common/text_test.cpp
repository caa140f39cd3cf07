/*
 * Pins down what the bounded texts do at their limits, 255 characters for Text and 79 for
 * PathText. Storing, appending and inserting cut to the target's capacity without an error, while
 * joining with + gives room for 255 even when both operands are path texts.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

TEST(BoundedText, StoringCutsToTheCapacity) {
  std::string long_text(300, 'x');
  Text t(long_text);
  EXPECT_EQ(t.size(), 255u);
  PathText p(long_text);
  EXPECT_EQ(p.size(), 79u);
  p = Text(std::string(100, 'y'));
  EXPECT_EQ(p.size(), 79u);
  EXPECT_TRUE(p.full());
}

TEST(BoundedText, AppendingStopsAtTheCapacity) {
  PathText p(std::string(78, 'a'));
  // With 78 of 79 places taken only b fits; c and d are dropped.
  p += "bcd";
  EXPECT_EQ(p.size(), 79u);
  EXPECT_EQ(p.back(), 'b');
  p += 'z';
  EXPECT_EQ(p.back(), 'b');
}

TEST(BoundedText, ConcatenationIsAnOrdinaryTextOfAtMost255) {
  PathText a(std::string(79, 'a'));
  // Four times 79 is 316 characters, cut to 255.
  Text joined = a + a + a + a;
  EXPECT_EQ(joined.size(), 255u);
  EXPECT_EQ((a + "x").size(), 80u);
  EXPECT_EQ(("x" + a).front(), 'x');
  EXPECT_EQ((a + '!').back(), '!');
}

TEST(BoundedText, InsertKeepsTheCapacityAndDropsTheEnd) {
  PathText p(std::string(79, 'a'));
  // The two new characters push the last two a's out.
  p.insert(0, "XY");
  EXPECT_EQ(p.size(), 79u);
  EXPECT_EQ(p.substr(0, 3), "XYa");
  Text t("abc");
  t.insert(10, "d");  // past the end appends
  EXPECT_EQ(t, "abcd");
  t.erase(1, 2);
  EXPECT_EQ(t, "ad");
  t.erase(9, 1);  // past the end changes nothing
  EXPECT_EQ(t, "ad");
}

TEST(BoundedText, ComparesAsUnsignedBytes) {
  Text low("a"), high("\x82");
  EXPECT_LT(low, high);  // 0x82 sorts after 'a' as a code page 437 byte
  EXPECT_LT(Text("AB"), Text("ABC"));
  EXPECT_EQ(PathText("KELP"), Text("KELP"));
  EXPECT_TRUE(Text("KELP") == "KELP");
  EXPECT_TRUE("KELP" == PathText("KELP"));
}

TEST(BoundedText, SubstrBeyondTheEndIsEmpty) {
  Text t("abc");
  EXPECT_EQ(t.substr(5), "");
  EXPECT_EQ(t.substr(1), "bc");
  EXPECT_EQ(t.substr(1, 1), "b");
}

}  // namespace
}  // namespace kelp
