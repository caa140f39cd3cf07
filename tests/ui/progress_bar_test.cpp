/*
 * Draws a 64-cell bar over a screen of dots and compares glyphs, attributes, neighbouring cells
 * and the scale row with values written out per case. The returned percentage and the drawn length
 * are checked separately, because the length follows the rounded percentage and not the raw
 * counts. A second group checks the rounding alone, without a screen.
 */
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include "ui/attributes.h"
#include "ui/drawing.h"
#include "ui_fixture.h"

namespace kelp::testing {
namespace {

// The filled count is 64 * percent / 100 cut to whole cells: 1 of 8 gives 12, then 7.68, so 7
// cells; 2 of 160 gives 1, then 0.64, so none. The scale is expected where done is 1 or less.
struct BarCase {
  const char* name;
  std::int32_t done;
  std::int32_t total;
  std::uint16_t percent;
  int filled;
  bool scale;
};

class ProgressBarTest : public UiTest, public ::testing::WithParamInterface<BarCase> {};

constexpr std::uint8_t kBarAttr = 0x3F;

TEST_P(ProgressBarTest, FillsByTheRoundedPercentageAndDrawsTheScaleOnTheFirstCall) {
  FillRect(1, 1, 25, 80, 0x07, '.');
  const BarCase& c = GetParam();
  const std::uint16_t percent = DrawProgressBar(17, 7, 64, kBarAttr, c.done, c.total);
  EXPECT_EQ(percent, c.percent);
  // The foreground of 0x3F is 15 already, so this equals kBarAttr and the glyphs show where the
  // fill ends.
  const std::uint8_t rest_attr = SetAttrColour(15, kBarAttr, 0);
  for (int i = 0; i < 64; ++i) {
    const bool fill = i < c.filled;
    EXPECT_EQ(Ch(17, 7 + i), fill ? 0xB1 : 0xDB) << i;
    EXPECT_EQ(Attr(17, 7 + i), fill ? kBarAttr : rest_attr) << i;
  }
  EXPECT_EQ(Ch(17, 6), '.');
  EXPECT_EQ(Ch(17, 71), '.');
  // The dots are the background left standing between the labels; "50%" starts at offset 2 + 29 =
  // 31.
  const std::string scale = "0%" + std::string(29, '.') + "50%" + std::string(26, '.') + "100%";
  ASSERT_EQ(scale.size(), 64u);
  if (c.scale) {
    EXPECT_EQ(TextAt(18, 7, 64), scale);
    EXPECT_EQ(TextAt(18, 7 + 31, 3), "50%");
    EXPECT_EQ(Attr(18, 7), kBarAttr);
  } else {
    EXPECT_EQ(TextAt(18, 7, 64), std::string(64, '.'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBarTest,
    ::testing::Values(BarCase{"OneOfEightHalfGoesToEvenTwelve", 1, 8, 12, 7, true},
                      BarCase{"ThreeOfEightHalfGoesToEvenThirtyEight", 3, 8, 38, 24, false},
                      BarCase{"ZeroCountsAsOne", 0, 64, 2, 1, true},
                      BarCase{"NegativeCountsAsOne", -5, 64, 2, 1, true},
                      BarCase{"OverTotalIsFull", 200, 160, 100, 64, false},
                      BarCase{"TotalZeroCountsAsOne", 1, 0, 100, 64, true},
                      BarCase{"NegativeTotalCountsAsOne", 3, -4, 100, 64, false},
                      BarCase{"LastOfTheMonth", 160, 160, 100, 64, false},
                      BarCase{"TwoOfOneSixty", 2, 160, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressPercentTest, ExactHalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(ProgressPercent(1, 8), 12);   // 12.5
  EXPECT_EQ(ProgressPercent(3, 8), 38);   // 37.5
  EXPECT_EQ(ProgressPercent(5, 8), 62);   // 62.5
  EXPECT_EQ(ProgressPercent(7, 8), 88);   // 87.5
  EXPECT_EQ(ProgressPercent(1, 40), 2);   // 2.5
  EXPECT_EQ(ProgressPercent(7, 200), 4);  // 3.5
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 3), 67);
}

}  // namespace
}  // namespace kelp::testing
