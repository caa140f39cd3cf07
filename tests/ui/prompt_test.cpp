/*
 * Feeds key words to the line editor and checks the text it leaves, the key that ended it, the
 * beeps and the screen it drew. Most keys are queued before the prompt opens, so a run ends at the
 * queued Enter, Esc or Down; the window test instead hands out one key per idle call to photograph
 * the states in between. The value is passed in as the proposal and comes back edited. The last
 * two tests call the field editor directly, with its own mask and character set and no window
 * around it.
 */
#include "ui/prompt.h"

#include <gtest/gtest.h>

#include <deque>

#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui_fixture.h"

namespace kelp::testing {
namespace {

// The high byte is the scan code and the low byte the character. Where the low byte is 0, the key
// code handed back is the scan code plus 0x80: Down, 0x50, ends the prompt as 208.
constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kDown = 0x5000, kHome = 0x4700,
                        kEnd = 0x4F00, kLeft = 0x4B00, kRight = 0x4D00, kDel = 0x5300,
                        kBack = 0x0E08, kCtrlR = 0x1312, kCtrlY = 0x1519, kCtrlA = 0x1E01,
                        kCtrlF = 0x2106, kCtrlG = 0x2207, kCtrlS = 0x1F13, kCtrlD = 0x2004,
                        kF1 = 0x3B00, kF11 = 0x8500, kF12 = 0x8600, kAlt0 = 0x8100;

const std::string kProposal = "C:\\KELP\\";

// The cast keeps characters from 0x80 on in the low byte; a signed char 0x82 would otherwise widen
// to 0xFF82 and look like a key with a scan code.
std::vector<std::uint16_t> Chars(const std::string& s) {
  std::vector<std::uint16_t> keys;
  for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
  return keys;
}

std::vector<std::uint16_t> Join(std::initializer_list<std::vector<std::uint16_t>> parts) {
  std::vector<std::uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The value is what stands in the caller's text afterwards, even after Esc: leaving with 27 or 208
// does not bring the proposal back.
struct PromptCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  std::string value;
  KeyCode key;
  int beeps;
};

class PromptLineTest : public UiTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptLineTest, EditsTheProposalAndReturnsTheEndingKey) {
  const PromptCase& c = GetParam();
  for (std::uint16_t k : c.keys) kit_.PushKey(k);
  Text value = kProposal;
  const KeyCode key =
      PromptLine(value, " Update KELP ", " KELP Files Path : ", 0x3F, 0x1F, 0x3E, 2, -1);
  EXPECT_EQ(value.str(), c.value);
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(kit_.Bells(), c.beeps);
  // An empty queue shows that no key ended the prompt too early, and zero starved reads that none
  // was asked for after the last one.
  EXPECT_EQ(kit_.KeysLeft(), 0u);
  EXPECT_EQ(kit_.StarvedReads(), 0);
  EXPECT_EQ(Windows().count, 0);
}

// The field takes 43 characters. Of 45 typed, numbers 44 and 45 are refused, hence two beeps;
// inserting at the start of a full field is accepted without a beep and pushes the last character
// out. Whether the first character replaces the proposal depends on no other key having come
// before it, even an ignored one; Ctrl-R sets that state again. Capitals are not a plain shift of
// the code: 0x82 becomes 'E', 0x84 becomes 0x8E. In the Left and Right case the cursor goes 8, 7,
// 6, 5, 6, 7, 8 and then stays at 8, the end.
INSTANTIATE_TEST_SUITE_P(
    Keys, PromptLineTest,
    ::testing::Values(
        PromptCase{"EnterAtOnceKeepsTheProposal", {kEnter}, kProposal, 13, 0},
        PromptCase{"FirstCharacterReplacesTheProposal", Join({Chars("d:"), {kEnter}}), "D:", 13, 0},
        PromptCase{"EndThenTypingAppends", Join({{kEnd}, Chars("files"), {kEnter}}),
                   kProposal + "FILES", 13, 0},
        PromptCase{"CtrlFIsEnd", Join({{kCtrlF}, Chars("x"), {kEnter}}), kProposal + "X", 13, 0},
        PromptCase{"HomeThenTypingInserts", Join({{kHome}, Chars("x"), {kEnter}}), "X" + kProposal,
                   13, 0},
        PromptCase{"IgnoredKeyFirstAlsoKeepsTheProposal", Join({{kF1}, Chars("x"), {kEnter}}),
                   "X" + kProposal, 13, 0},
        PromptCase{"LettersBecomeCapitalsCodePageAware", Join({Chars("ab\x82\x84\x87"), {kEnter}}),
                   "ABE\x8E\x80", 13, 0},
        PromptCase{"FortyFourthCharacterBeeps", Join({Chars(std::string(45, 'a')), {kEnter}}),
                   std::string(43, 'A'), 13, 2},
        PromptCase{"InsertingIntoAFullFieldDropsTheLastCharacter",
                   Join({Chars(std::string(42, 'b') + "c"), {kHome}, Chars("z"), {kEnter}}),
                   "Z" + std::string(42, 'B'), 13, 0},
        PromptCase{"EscapeKeepsTheEditedText", Join({Chars("ab"), {kEsc}}), "AB", 27, 0},
        PromptCase{"DownKeepsTheEditedText", Join({{kEnd}, Chars("x"), {kDown}}), kProposal + "X",
                   208, 0},
        PromptCase{"CtrlRRestoresTheProposal", Join({Chars("xyz"), {kBack, kCtrlR, kEnter}}),
                   kProposal, 13, 0},
        PromptCase{"AfterCtrlRTypingReplacesAgain",
                   Join({{kEnd}, Chars("x"), {kCtrlR}, Chars("q"), {kEnter}}), "Q", 13, 0},
        PromptCase{
            "BackspaceDeletesBeforeTheCursor", {kEnd, kBack, kBack, kEnter}, "C:\\KEL", 13, 0},
        PromptCase{"BackspaceAtTheStartDoesNothing", {kHome, kBack, kEnter}, kProposal, 13, 0},
        PromptCase{"DelDeletesAtTheCursor", {kHome, kDel, kCtrlG, kEnter}, "\\KELP\\", 13, 0},
        PromptCase{"DelAfterTheEndDoesNothing", {kEnd, kDel, kEnter}, kProposal, 13, 0},
        PromptCase{"CtrlYEmptiesTheValue", Join({{kCtrlY}, Chars("d"), {kEnter}}), "D", 13, 0},
        PromptCase{"LeftAndRightMoveTheInsertionPoint",
                   Join({{kEnd, kLeft, kLeft, kCtrlS, kRight, kCtrlD, kCtrlD, kCtrlD},
                         Chars("x"),
                         {kEnter}}),
                   "C:\\KELP\\X", 13, 0},
        PromptCase{"CtrlAIsHome", Join({{kEnd, kCtrlA}, Chars("y"), {kEnter}}), "Y" + kProposal, 13,
                   0},
        PromptCase{"EmptyValueCanBeConfirmed", {kCtrlY, kEnter}, "", 13, 0},
        // Extended keys from scan code 0x80 on wrap into the control codes:
        // F11 is 5 (ignored), F12 6 (End), Alt-0 1 (Home); none types a character.
        PromptCase{"F11FirstKeepsTheProposal", {kF11, kEnter}, kProposal, 13, 0},
        PromptCase{"F11IsIgnored", Join({{kF11}, Chars("x"), {kEnter}}), "X" + kProposal, 13, 0},
        PromptCase{"F12IsEnd", Join({{kHome, kF12}, Chars("x"), {kEnter}}), kProposal + "X", 13,
                   0},
        PromptCase{"AltZeroIsHome", Join({{kEnd, kAlt0}, Chars("x"), {kEnter}}), "X" + kProposal,
                   13, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every function key and Alt-digit the terminal kit delivers (F1-F12,
// Shift-F1..F10, Alt-1..Alt-0), pressed first, leaves the proposal as it is:
// none of them types a character, and none beeps.
TEST_F(UiTest, NoFunctionKeyOrAltDigitTypesACharacterAtThePrompt) {
  // The key must come first, because a first character would wipe the proposal and so show up at
  // once. The last two Alt keys, 0x80 and 0x81, wrap to codes 0 and 1 when 0x80 is added.
  std::vector<std::uint8_t> scans;
  for (int s = 0x3B; s <= 0x44; ++s) scans.push_back(static_cast<std::uint8_t>(s));  // F1-F10
  for (int s = 0x54; s <= 0x5D; ++s) scans.push_back(static_cast<std::uint8_t>(s));  // Shift-
  for (int s = 0x78; s <= 0x81; ++s) scans.push_back(static_cast<std::uint8_t>(s));  // Alt-1..0
  scans.push_back(0x85);                                                             // F11
  scans.push_back(0x86);                                                             // F12
  for (std::uint8_t scan : scans) {
    kit_.PushKey(static_cast<std::uint16_t>(scan << 8));
    kit_.PushKey(kEnter);
    Text value = kProposal;
    // The bell count runs on through the loop, so each round compares with its own starting value.
    const int bells = kit_.Bells();
    const KeyCode key =
        PromptLine(value, " Update KELP ", " KELP Files Path : ", 0x3F, 0x1F, 0x3E, 2, -1);
    EXPECT_EQ(value.str(), kProposal) << "scan code " << int{scan};
    EXPECT_EQ(key, 13) << "scan code " << int{scan};
    EXPECT_EQ(kit_.Bells(), bells) << "scan code " << int{scan};
    EXPECT_EQ(kit_.KeysLeft(), 0u);
  }
}

TEST_F(UiTest, PromptWindowShowsTitlePromptAndFieldAndGivesTheScreenBack) {
  FillRect(1, 1, 25, 80, 0x07, 0xB1);
  const auto before = Snapshot();
  // One key is released per idle call, so the prompt is seen once before each of them: screens[0]
  // as opened, screens[1] after End, screens[2] after the 'x'.
  std::deque<std::uint16_t> script = {kEnd, 'x', kEnter};
  std::vector<std::vector<Cell>> screens;
  std::vector<std::pair<int, int>> cursors;
  std::vector<std::uint16_t> shapes;
  kit_.SetIdleHook([&] {
    screens.push_back(Snapshot());
    cursors.push_back({kit_.CursorRowAbs(), kit_.CursorColAbs()});
    shapes.push_back(kit_.CursorShape());
    if (!script.empty()) {
      kit_.PushKey(script.front());
      script.pop_front();
    }
  });
  Text value = kProposal;
  const KeyCode key =
      PromptLine(value, " Update KELP ", " KELP Files Path : ", 0x3F, 0x1F, 0x3E, 2, -1);
  EXPECT_EQ(key, 13);
  EXPECT_EQ(value.str(), kProposal + "X");
  ASSERT_EQ(screens.size(), 3u);
  // Rows and columns count from 1 and the snapshot is one flat run of 80-cell rows, hence (row -
  // 1) * 80 + col - 1.
  auto text = [&](const std::vector<Cell>& s, int row, int col, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t.push_back(static_cast<char>(s[(row - 1) * 80 + col - 1 + i].ch));
    return t;
  };
  auto attr = [&](const std::vector<Cell>& s, int row, int col) {
    return s[(row - 1) * 80 + col - 1].attr;
  };
  const auto& first = screens[0];
  // Window rows 14-16, columns 9-73; title centred on the top border.
  EXPECT_EQ(first[(14 - 1) * 80 + 9 - 1].ch, 0xDA);
  // The width of 65 is a border and a blank, the prompt's 19 cells from column 11, the field's 43
  // from column 30 and the right border at 73. A longer prompt text would move the field.
  EXPECT_EQ(first[(16 - 1) * 80 + 73 - 1].ch, 0xD9);
  EXPECT_EQ(text(first, 14, 9 + 1 + (65 - 13 - 1) / 2, 13), " Update KELP ");
  EXPECT_EQ(attr(first, 14, 35), 0x3E);
  EXPECT_EQ(text(first, 15, 11, 19), " KELP Files Path : ");
  EXPECT_EQ(attr(first, 15, 11), 0x3F);
  // The field: 43 cells from column 30 in the field colour, the proposal left-aligned.
  EXPECT_EQ(text(first, 15, 30, 43), kProposal + std::string(43 - kProposal.size(), ' '));
  for (int c = 30; c <= 72; ++c) EXPECT_EQ(attr(first, 15, c), 0x1F) << c;
  EXPECT_EQ(attr(first, 15, 73), 0x3F);  // the sunken right edge: bright white on cyan
  // Shadow to the left and below.
  EXPECT_EQ(attr(first, 15, 7), kShadowAttr);
  EXPECT_EQ(attr(first, 17, 7), kShadowAttr);
  // The cursor starts on the first field cell although the proposal is already shown; End then
  // takes it to 30 + 8 = 38, just behind the text.
  EXPECT_EQ(cursors[0], std::make_pair(15, 30));
  EXPECT_EQ(shapes[0], 0x0607);
  EXPECT_EQ(cursors[1], std::make_pair(15, 30 + static_cast<int>(kProposal.size())));
  EXPECT_EQ(text(screens[2], 15, 30, 10), kProposal + "X ");
  // Afterwards: the chirp was played first, the screen is back, the cursor hidden.
  ASSERT_GE(kit_.SoundLog().size(), 151u);
  // The chirp is 150 tones rising by 1 from 1001 to 1150, closed by a 0 entry at index 150.
  EXPECT_EQ(kit_.SoundLog()[0], 1001);
  EXPECT_EQ(kit_.SoundLog()[149], 1150);
  EXPECT_EQ(kit_.SoundLog()[150], 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(kit_.CursorShape(), kCursorHidden);
}

TEST_F(UiTest, EditFieldRefusesCharactersOutsideTheAllowedSetWithTheEditorBeep) {
  // The allowed set is separate from the ending keys: Enter is missing from it and still ends the
  // field.
  KeySet digits;
  for (int c = '0'; c <= '9'; ++c) digits.set(c);
  for (std::uint16_t k : Join({Chars("1a2"), {kEnter}})) kit_.PushKey(k);
  Text value = "9";
  const KeyCode key = EditField(value, 5, 10, PromptEndingKeys(), digits, 0x1F, "#####", 2);
  EXPECT_EQ(key, 13);
  // The '1' replaces the proposed "9", the 'a' is refused without moving the cursor, and the '2'
  // follows the '1'.
  EXPECT_EQ(value.str(), "12");
  EXPECT_EQ(kit_.Bells(), 1);
  EXPECT_EQ(kit_.SoundLog(), std::vector<int>({220, 0}));
  EXPECT_EQ(kit_.Delays(), std::vector<int>({200}));
  EXPECT_EQ(TextAt(5, 10, 5), "12   ");
}

TEST_F(UiTest, EditFieldShowsALongProposalCutToTheField) {
  FillPattern();
  // Column 14 is the first cell behind a four-cell field at column 10. It is read beforehand so
  // that the check does not depend on the pattern's formula.
  const std::uint8_t beyond = Ch(5, 14);
  kit_.PushKey(kEnter);
  Text value = "ABCDEFGHIJ";
  EXPECT_EQ(EditField(value, 5, 10, PromptEndingKeys(), PromptAllowedChars(), 0x1F, "####", 2), 13);
  // The cut is a matter of display: Enter without an edit hands back all ten characters.
  EXPECT_EQ(value.str(), "ABCDEFGHIJ");
  EXPECT_EQ(TextAt(5, 10, 4), "ABCD");
  EXPECT_EQ(Ch(5, 14), beyond);
}

}  // namespace
}  // namespace kelp::testing
