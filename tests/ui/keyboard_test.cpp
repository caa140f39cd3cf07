/*
 * Checks how BIOS-style key words turn into one-byte key codes, how waiting keys are peeked at,
 * taken or discarded, and which tones, delays and bells the signal sounds produce. The conversion
 * is tested by a table of words; the other tests go through the fixture's kit_, which queues key
 * words, runs a hook while the code idles and logs sound. The key reader is state that outlasts a
 * call, and InitKeyboard resets it as well as emptying the key buffer.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace kelp::testing {
namespace {

struct KeyWordCase {
  const char* name;
  std::uint16_t word;
  KeyCode code;
};

class KeyCodeTest : public ::testing::TestWithParam<KeyWordCase> {};

// A nonzero low byte is the code itself: 0x2D78 gives 0x78, 'x'. With a zero low byte the code is
// the high byte plus 128, modulo 256: 0x5000 gives 80 + 128 = 208, and 0x8500 gives 133 + 128 -
// 256 = 5. The word 0x0000 stays 0 instead of becoming 128.
TEST_P(KeyCodeTest, KeyWordBecomesItsKeyCode) {
  EXPECT_EQ(KeyCodeOf(GetParam().word), GetParam().code);
}

// The name field becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Words, KeyCodeTest,
    ::testing::Values(KeyWordCase{"Down", 0x5000, 208}, KeyWordCase{"Up", 0x4800, 200},
                      KeyWordCase{"F1", 0x3B00, 187}, KeyWordCase{"F10", 0x4400, 196},
                      KeyWordCase{"F11", 0x8500, 5}, KeyWordCase{"F12", 0x8600, 6},
                      KeyWordCase{"AltNine", 0x8000, 0}, KeyWordCase{"AltZero", 0x8100, 1},
                      KeyWordCase{"Escape", 0x011B, 27}, KeyWordCase{"Enter", 0x1C0D, 13},
                      KeyWordCase{"Home", 0x4700, 199}, KeyWordCase{"Del", 0x5300, 211},
                      KeyWordCase{"AltX", 0x2D00, 173},
                      KeyWordCase{"AltQIsInTheLetterRange", 0x1000, 144},
                      KeyWordCase{"LetterX", 0x2D78, 'x'}, KeyWordCase{"EAcute", 0x0082, 130},
                      KeyWordCase{"CtrlR", 0x1312, 18}, KeyWordCase{"NoKey", 0x0000, 0},
                      // From scan code 0x80 on the code wraps into the control range.
                      KeyWordCase{"CtrlUpWrapsToEnter", 0x8D00, 13},
                      KeyWordCase{"CtrlDownWrapsToCtrlQ", 0x9100, 17},
                      KeyWordCase{"AltDelWrapsPastTheControlRange", 0xA300, 35},
                      KeyWordCase{"HighestScanCode", 0xFF00, 127}),
    [](const auto& info) { return std::string(info.param.name); });

class KeyboardTest : public UiTest {};

TEST_F(KeyboardTest, KeyWaitingForEscapeWithAnEmptyBufferIsFalseAtOnce) {
  EXPECT_FALSE(KeyWaiting(27));
  // The clock has not moved, so the check did not wait for a key.
  EXPECT_EQ(kit_.Now(), 0);
}

// A key that does not match stays queued for the next GetKey.
TEST_F(KeyboardTest, KeyWaitingForEscapeWithAnXWaitingLeavesTheX) {
  kit_.PushKey(0x2D78);
  EXPECT_FALSE(KeyWaiting(27));
  EXPECT_EQ(kit_.KeysLeft(), 1u);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(KeyboardTest, KeyWaitingForEscapeWithEscapeWaitingTakesIt) {
  kit_.PushKey(0x011B);
  EXPECT_TRUE(KeyWaiting(27));
  EXPECT_EQ(kit_.KeysLeft(), 0u);
  EXPECT_EQ(PeekKey(), 0);
}

// Escape is queued second, so it is not found behind the x, and neither call removes anything.
TEST_F(KeyboardTest, OnlyTheFirstWaitingKeyIsSeen) {
  kit_.PushKey(0x2D78);
  kit_.PushKey(0x011B);
  EXPECT_FALSE(KeyWaiting(27));
  EXPECT_EQ(PeekKey(), 'x');
  EXPECT_EQ(kit_.KeysLeft(), 2u);
}

TEST_F(KeyboardTest, GetKeyIdlesUntilAKeyComes) {
  int idles = 0;
  // The key arrives during the third idle call, so GetKey must idle exactly three times before it
  // returns.
  kit_.SetIdleHook([&] {
    if (++idles == 3) kit_.PushKey(0x5000);
  });
  EXPECT_EQ(GetKey(), 208);
  EXPECT_EQ(idles, 3);
}

TEST_F(KeyboardTest, StartUpDiscardsKeysTypedBefore) {
  kit_.PushKey(0x011B);
  kit_.PushKey(0x2D78);
  InitKeyboard();
  EXPECT_EQ(kit_.KeysLeft(), 0u);
  EXPECT_FALSE(KeyWaiting(27));
}

KeyCode ReaderGivingF1() {
  return 187;
}

// InitKeyboard at the end also keeps the replaced reader from reaching later tests.
TEST_F(KeyboardTest, KeyReaderIsReplaceableAndStartUpPutsGetKeyBack) {
  EXPECT_EQ(KeyReader(), &GetKey);
  SetKeyReader(&ReaderGivingF1);
  EXPECT_EQ(ReadKeyThroughReader(), 187);
  InitKeyboard();
  EXPECT_EQ(KeyReader(), &GetKey);
}

TEST_F(KeyboardTest, AlertBeepIsTwoTonesOfAHundredMillisecondsWithTheBell) {
  AlertBeep();
  EXPECT_EQ(kit_.SoundLog(), std::vector<int>({150, 400, 0}));
  EXPECT_EQ(kit_.Delays(), std::vector<int>({100, 100}));
  EXPECT_EQ(kit_.Bells(), 1);
}

TEST_F(KeyboardTest, PromptChirpRisesThroughOneHundredFiftySettingsSilently) {
  PromptChirp();
  const auto& log = kit_.SoundLog();
  // 150 rising settings, 1001 to 1150, and the closing 0.
  ASSERT_EQ(log.size(), 151u);
  for (int n = 1; n <= 150; ++n) EXPECT_EQ(log[n - 1], 1000 + n);
  EXPECT_EQ(log.back(), 0);
  EXPECT_TRUE(kit_.Delays().empty());
  EXPECT_EQ(kit_.Bells(), 0);
}

TEST_F(KeyboardTest, EditorBeepIs220HertzForTwoHundredMilliseconds) {
  EditorBeep();
  EXPECT_EQ(kit_.SoundLog(), std::vector<int>({220, 0}));
  EXPECT_EQ(kit_.Delays(), std::vector<int>({200}));
  EXPECT_EQ(kit_.Bells(), 1);
}

}  // namespace
}  // namespace kelp::testing
