/*
 * Checks the stored colour sets byte by byte, the lookups between names and sets, and which set
 * becomes active on which display. The active set and the screen kit are shared by the whole
 * process, so the fixture puts both back after each test. The display tests install a headless kit
 * first, because the choice between the asked set and the monochrome one depends on it.
 */
#include "collection/colour_sets.h"

#include <gtest/gtest.h>

#include "platform/headless_kit.h"
#include "platform/screen_kit.h"

namespace kelp {
namespace {

struct StoredCase {
  const char* name;
  ColourSetId id;
  ColourSet set;
};

const StoredCase kStoredCases[] = {
    {"LIGHTGRAY",
     ColourSetId::kLightGray,
     {{0x78, 0x78, 0x70, 0x7F, 0x7E, 0x2F, 0x3F, 0x38, 0x3F}}},
    {"BLUE", ColourSetId::kBlue, {{0x1F, 0x1F, 0x13, 0x1F, 0x1E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"CYAN", ColourSetId::kCyan, {{0x3F, 0x3F, 0x31, 0x3F, 0x3E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"GREEN", ColourSetId::kGreen, {{0x2F, 0x2F, 0x20, 0x2F, 0x2E, 0x7F, 0x78, 0x28, 0x2F}}},
    {"MAGENTA", ColourSetId::kMagenta, {{0x5F, 0x5F, 0x50, 0x5F, 0x5E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"RED", ColourSetId::kRed, {{0x4F, 0x4F, 0x47, 0x4F, 0x4E, 0x7F, 0x78, 0x38, 0x3F}}},
};

class ColourSetsTest : public ::testing::Test {
 protected:
  // Runs after the test's own locals are gone, so the pointer to a kit that lived in the test must
  // be cleared here.
  ~ColourSetsTest() override {
    SetScreenKit(nullptr);
    CopyToActiveColourSet(ColourSetId::kLightGray);
  }
};

TEST_F(ColourSetsTest, NamedSetsHoldTheirBytesAndAreFoundByNameAndSlotZero) {
  for (const StoredCase& c : kStoredCases) {
    EXPECT_EQ(StoredColourSet(c.id), c.set) << c.name;
    ASSERT_EQ(ColourSetNamed(c.name), c.id) << c.name;
    // The name is found from the set's first byte alone, which works because the six named sets
    // all begin with different bytes.
    EXPECT_EQ(ColourSetNameOf(c.set[0]), c.name);
  }
  const ColourSet mono{{0x70, 0x7F, 0x70, 0x7F, 0x7E, 0x0F, 0x7F, 0x7E, 0x7F}};
  EXPECT_EQ(StoredColourSet(ColourSetId::kMonochrome), mono);
  // 0x70 is the first byte of the monochrome set, which has no name in either direction.
  EXPECT_EQ(ColourSetNameOf(0x70), "");
  EXPECT_FALSE(ColourSetNamed("MONOCHROME"));
  // The lookup is exact: it neither changes case nor trims, so a caller must pass the name in
  // upper case.
  EXPECT_FALSE(ColourSetNamed("blue"));
  EXPECT_FALSE(ColourSetNamed(""));
  EXPECT_FALSE(ColourSetNamed("BLUE "));
}

TEST_F(ColourSetsTest, ActiveSetStartsAsLightGray) {
  EXPECT_EQ(ActiveColourSet(), StoredColourSet(ColourSetId::kLightGray));
  // Slots count from 0: the eighth byte of the light gray set is 0x38.
  EXPECT_EQ(ColourSlot(7), 0x38);
}

TEST_F(ColourSetsTest, MonochromeDisplayGetsTheMonochromeSetWhateverIsAsked) {
  struct DisplayCase {
    int display_class;
    bool mono;
  };
  // Class 7 stands here as a bare number and is expected to count as monochrome.
  for (const DisplayCase c :
       {DisplayCase{kDisplayVgaColour, false}, DisplayCase{kDisplayEgaColour, false},
        DisplayCase{kDisplayCga, false}, DisplayCase{kDisplayEgaMono, true},
        DisplayCase{kDisplayVgaMono, true}, DisplayCase{7, true}}) {
    HeadlessKit kit(25, c.display_class);
    SetScreenKit(&kit);
    EXPECT_EQ(MonochromeDisplay(), c.mono) << c.display_class;
    ApplyColourSet(ColourSetId::kBlue);
    EXPECT_EQ(ActiveColourSet(),
              StoredColourSet(c.mono ? ColourSetId::kMonochrome : ColourSetId::kBlue))
        << c.display_class;
    // The kit ends with this round of the loop, so it is taken out before that.
    SetScreenKit(nullptr);
  }
  HeadlessKit kit(25, kDisplayVgaColour);
  SetScreenKit(&kit);
  // The text mode alone is enough: the display class is still a colour one.
  kit.SetTextMode(kModeMono);
  EXPECT_TRUE(MonochromeDisplay());
}

}  // namespace
}  // namespace kelp
